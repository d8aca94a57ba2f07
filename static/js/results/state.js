// The results page's state and the values derived from it. Only the page's own modules
// change it; `render()` (lists.js) draws it.
import { isInside } from "../folders.js";
import { workSlices } from "../ui.js";
import { DEFAULT_SORT, orderBySpaceInSlices, OrderCache, SORTS } from "./ordering.js";

export const PAGE_SIZE = 25;
export const MEMBERS_SHOWN = 20; // rows of a group drawn before "Show all"

export const state = {
  scanId: "",
  summary: null,
  groups: [],
  groupsById: new Map(),
  searchKeys: [], // lower-case paths of each group, for the search box
  fileTypes: [], // the file type of each group (file_types.js)
  candidates: [],
  approvals: null, // {state, counts}
  tab: "groups",
  sort: DEFAULT_SORT,
  filter: { text: "", classification: "", status: "", type: "", folder: "" },
  cleanupText: "",
  shown: [], // indices into groups that pass the filter, in the chosen order
  shownCandidates: [],
  page: 0,
  cleanupPage: 0,
  selected: new Set(),
  expanded: new Set(), // groups whose every member row is drawn
  outcome: null,
  preview: null, // {path, opener}
  loadingGroups: false,
  storage: null, // {duplicate_bytes, reclaimable_bytes, byGroup: Map of group_id to its space}
  folders: null, // the folders holding the most duplicate bytes, once every group is in
  folderTally: null, // the FolderTally they came from
};

const orders = new OrderCache();

// Works out every order ahead, one per task while the page is idle, so that the first change
// of order redraws at once.
export function prepareOrders() {
  const byGroup = state.storage && state.storage.byGroup;
  for (const sort of Object.keys(SORTS)) setTimeout(() => orders.get(state.groups, sort, byGroup));
}

// Puts the groups in order by what they give back under the space figures `byGroup` (the
// storage answer's, not yet the page's) a slice at a time, so that the page can take the
// figures up without sorting a hundred thousand groups in one task.
export async function prepareSpaceOrder(byGroup) {
  const groups = state.groups;
  const count = groups.length;
  const indices = await orderBySpaceInSlices(groups, byGroup);
  if (state.groups === groups && groups.length === count) orders.put(groups, "space", byGroup, indices);
}

// 1 for each group with a duplicate inside `folder`, from the folder count; null when the
// count does not know the folder (a folder named in the address, or before every group is in).
let folderMask = { folder: "", tally: null, mask: null };
function groupsInside(folder) {
  if (folderMask.folder !== folder || folderMask.tally !== state.folderTally) {
    const members = state.folderTally && state.folderTally.membersOf(folder);
    let mask = null;
    if (members && state.folderTally.groupCount === state.groups.length) {
      mask = new Uint8Array(state.groups.length);
      for (const index of members) mask[index] = 1;
    }
    folderMask = { folder, tally: state.folderTally, mask };
  }
  return folderMask.mask;
}


export const entryOf = (groupId) => (state.approvals && state.approvals.state.groups[groupId]) || null;
export const statusOf = (groupId) => (entryOf(groupId) && entryOf(groupId).status) || "unreviewed";
export const counts = () => (state.approvals && state.approvals.counts) || {};

export function applyFilter() {
  const { text, classification, status, type, folder } = state.filter;
  const needle = text.trim().toLowerCase();
  const inside = folder ? groupsInside(folder) : null;
  state.shown = orders.get(state.groups, state.sort, state.storage && state.storage.byGroup).filter((index) => {
    const group = state.groups[index];
    if (classification && group.classification !== classification) return false;
    if (type && state.fileTypes[index] !== type) return false;
    if (status && statusOf(group.group_id) !== status) return false;
    if (needle && !state.searchKeys[index].includes(needle)) return false;
    if (!folder) return true;
    return inside ? inside[index] === 1 : (group.duplicates || []).some((record) => isInside(record.path, folder));
  });
  state.page = Math.min(state.page, Math.max(0, pageCount(state.shown.length) - 1));
}

// Whether a bulk approval would approve `group`: not a name collision, which cannot be
// approved, nor a group already approved or whose duplicates were already moved or deleted.
export function approvable(group) {
  const status = statusOf(group.group_id);
  return group.classification !== "name_collision" && status !== "approved" && status !== "moved" && status !== "purged";
}

export const approvableShown = () => state.shown.map((index) => state.groups[index]).filter(approvable);
export const anyApprovableShown = () => state.shown.some((index) => approvable(state.groups[index]));

export function applyCleanupFilter() {
  const needle = state.cleanupText.trim().toLowerCase();
  state.shownCandidates = [];
  state.candidates.forEach((candidate, index) => {
    if (!needle || String(candidate.record && candidate.record.path).toLowerCase().includes(needle)) {
      state.shownCandidates.push(index);
    }
  });
  state.cleanupPage = Math.min(state.cleanupPage, Math.max(0, pageCount(state.shownCandidates.length) - 1));
}

export const pageCount = (length) => Math.max(1, Math.ceil(length / PAGE_SIZE));

// A group joined through a file the scan could not read may hold files whose digests, both
// known, differ from the Actual's: such a file is no copy, and the move leaves it.
export const differsFromActual = (record, actual) =>
  Boolean(record.sha256 && actual && actual.sha256 && record.sha256 !== actual.sha256);

// The files the next move would take (approved paths of approved groups, less those known to
// differ from their Actual): their count, their
// bytes, what moving them gives back where the space figures are known (else null), and the
// ones that free less than their size ({path, kind}: a hard link frees nothing, a clone only
// what it does not share). Worked out in slices: a hundred thousand approved groups take a while.
export async function approvedSpace() {
  const byGroup = state.storage && state.storage.byGroup;
  const result = { files: 0, bytes: 0, reclaimable: byGroup ? 0 : null, sharing: [] };
  const pause = workSlices();
  let seen = 0;
  for (const [groupId, entry] of Object.entries((state.approvals && state.approvals.state.groups) || {})) {
    if ((seen += 1) % 256 === 0) await pause();
    if (!entry || entry.status !== "approved") continue;
    const group = state.groupsById.get(groupId);
    if (!group) continue;
    // Both lists are short (most groups hold one copy, and few copies share their blocks).
    const paths = entry.approved_duplicate_paths || [];
    const shared = ((byGroup && byGroup.get(groupId)) || {}).shared || [];
    for (const record of group.duplicates || []) {
      if (!paths.includes(record.path) || differsFromActual(record, group.actual)) continue;
      const size = Number(record.size_bytes) || 0;
      result.files += 1;
      result.bytes += size;
      if (!byGroup) continue;
      const sharing = shared.find((file) => file.path === record.path);
      if (sharing) result.sharing.push({ path: record.path, kind: sharing.kind });
      const kept = !sharing ? 0 : sharing.kind === "clone" ? Number(sharing.shared_bytes) || 0 : size;
      result.reclaimable += Math.max(0, size - kept);
    }
  }
  return result;
}

export const currentPageIndices = () => state.shown.slice(state.page * PAGE_SIZE, (state.page + 1) * PAGE_SIZE);
