// The results page's state and the values derived from it. Only the page's own modules
// change it; `render()` (lists.js) draws it.

export const PAGE_SIZE = 25;
export const MEMBERS_SHOWN = 20; // rows of a group drawn before "Show all"

export const state = {
  scanId: "",
  summary: null,
  groups: [],
  groupsById: new Map(),
  searchKeys: [], // lower-case paths of each group, for the search box
  candidates: [],
  approvals: null, // {state, counts}
  tab: "groups",
  filter: { text: "", classification: "", status: "" },
  cleanupText: "",
  shown: [], // indices into groups that pass the filter
  shownCandidates: [],
  page: 0,
  cleanupPage: 0,
  selected: new Set(),
  expanded: new Set(), // groups whose every member row is drawn
  outcome: null,
  preview: null, // {path, opener}
  loadingGroups: false,
  storage: null, // {duplicate_bytes, reclaimable_bytes, byGroup: Map of group_id to its space}
};


export const entryOf = (groupId) => (state.approvals && state.approvals.state.groups[groupId]) || null;
export const statusOf = (groupId) => (entryOf(groupId) && entryOf(groupId).status) || "unreviewed";
export const counts = () => (state.approvals && state.approvals.counts) || {};

export function applyFilter() {
  const { text, classification, status } = state.filter;
  const needle = text.trim().toLowerCase();
  state.shown = [];
  state.groups.forEach((group, index) => {
    if (classification && group.classification !== classification) return;
    if (status && statusOf(group.group_id) !== status) return;
    if (needle && !state.searchKeys[index].includes(needle)) return;
    state.shown.push(index);
  });
  state.page = Math.min(state.page, Math.max(0, pageCount(state.shown.length) - 1));
}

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

// Bytes of the files the next move would take: approved paths of approved groups.
export function approvedBytes() {
  let bytes = 0;
  for (const [groupId, entry] of Object.entries((state.approvals && state.approvals.state.groups) || {})) {
    if (!entry || entry.status !== "approved") continue;
    const group = state.groupsById.get(groupId);
    if (!group) continue;
    const paths = new Set(entry.approved_duplicate_paths || []);
    for (const record of group.duplicates || []) if (paths.has(record.path)) bytes += Number(record.size_bytes) || 0;
  }
  return bytes;
}

export const currentPageIndices = () => state.shown.slice(state.page * PAGE_SIZE, (state.page + 1) * PAGE_SIZE);
