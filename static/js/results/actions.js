// The review decisions (approve, ignore) and the vault actions (move, restore, purge), each
// vault action after a dialog that says what it will do. Every failure is shown in words.
import * as api from "../api.js";
import { $, clearError, fileName, formatCount, humanBytes, plural, setText, showError, whileBusy } from "../ui.js";
import { groupSpace, movedNote } from "../space.js";
import { recountFolders, render } from "./lists.js";
import {
  applyFilter, approvable, approvableShown, approvedSpace, counts, prepareSpaceOrder, state,
} from "./state.js";

function showActionError(error, what) {
  showError($("action-error"), error, `${what} failed:`);
  $("action-error").scrollIntoView({ block: "nearest" });
}

export async function review(button, call, what) {
  clearError($("action-error"));
  try {
    state.approvals = await whileBusy(button, call);
    applyFilter();
    render();
    return true;
  } catch (error) {
    showActionError(error, what);
    return false;
  }
}

// Approves or ignores the group of `button`'s card; resolves true when it was done.
export function decideGroup(button, approve) {
  const groupId = button.closest(".group-card").dataset.groupId;
  const call = approve ? () => api.approveGroup(state.scanId, groupId) : () => api.ignoreGroup(state.scanId, groupId);
  return review(button, call, approve ? "Approving the group" : "Ignoring the group");
}

export async function reviewGroup(button, approve) {
  const groupId = button.closest(".group-card").dataset.groupId;
  if (await decideGroup(button, approve)) {
    document.querySelector(`.group-card[data-group-id="${CSS.escape(groupId)}"] .${approve ? "ignore" : "approve"}-group`)?.focus();
  }
}

export async function reviewSelected(button, approve) {
  const ids = [...state.selected];
  const call = approve ? () => api.approveGroups(state.scanId, ids) : () => api.ignoreGroups(state.scanId, ids);
  if (await review(button, call, approve ? "Approving the selected groups" : "Ignoring the selected groups")) {
    state.selected.clear();
    render();
  }
}

// Approves every group the filters show, on every page, after saying how many and how much.
export function approveShown() {
  const groups = approvableShown();
  return askToApprove($("approve-shown"), {
    title: "Approve the groups shown",
    groups,
    what: `${plural(groups.length, "group")} shown`,
    leftOut: state.shown.length - groups.length,
    leftOutWhat: (n) => `${plural(n, "other group")} shown`,
    call: (ids) => api.approveGroups(state.scanId, ids),
    failure: "Approving the groups shown",
  });
}

// Approves every confirmed group, after saying how many and how much.
export function approveConfirmed() {
  const confirmed = state.groups.filter((group) => group.classification === "confirmed_duplicate");
  const groups = confirmed.filter(approvable);
  return askToApprove($("approve-confirmed"), {
    title: "Approve all confirmed groups",
    groups,
    what: plural(groups.length, "confirmed group"),
    leftOut: confirmed.length - groups.length,
    leftOutWhat: (n) => plural(n, "other confirmed group"),
    call: () => api.approveConfirmed(state.scanId),
    failure: "Approving all confirmed groups",
  });
}

async function askToApprove(button, { title, groups, what, leftOut, leftOutWhat, call, failure }) {
  const byGroup = state.storage && state.storage.byGroup;
  const bytes = groups.reduce((sum, group) => sum + groupSpace(group, byGroup), 0);
  const figure = byGroup ? "to get back" : "in duplicates";
  setText($("approve-shown-title"), title);
  setText($("approve-shown-text"), `${what}, ${humanBytes(bytes)} ${figure}, will be approved.`);
  $("approve-shown-left-out").hidden = leftOut === 0;
  setText($("approve-shown-left-out"), `${leftOutWhat(leftOut)} ${leftOut === 1 ? "is" : "are"} ` +
    "already approved, moved, or a name collision, and " + (leftOut === 1 ? "stays as it is." : "stay as they are."));
  setText($("approve-shown-confirm"), `Approve ${plural(groups.length, "group")}`);
  if (!(await confirmDialog($("approve-shown-dialog")))) {
    button.focus();
    return;
  }
  const ids = groups.map((group) => group.group_id);
  if (await review(button, () => call(ids), failure)) button.focus();
}

// Opens a confirmation dialog; resolves true when the user confirms.
function confirmDialog(dialog) {
  return new Promise((resolve) => {
    dialog.returnValue = "";
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "confirm"), { once: true });
    dialog.showModal();
  });
}

const PROGRESS_INTERVAL_MS = 400;
const PROGRESS_VERBS = { move: "Moving", restore: "Restoring", purge: "Deleting" };

// While the action `kind` runs, the review bar says how far it has come ("Moving 41,210 of
// 100,000 files…"), from the server's progress answer. Returns the function that stops it.
function followProgress(kind) {
  const line = $("action-progress");
  const verb = PROGRESS_VERBS[kind];
  let stopped = false;
  let timer = 0;
  setText(line, `${verb} files…`);
  line.hidden = false;
  const poll = async () => {
    try {
      const progress = await api.whereOffered(() => api.getActionProgress(state.scanId));
      if (!stopped && progress && progress.action === kind && progress.total > 0) {
        setText(line, `${verb} ${formatCount(progress.done)} of ${plural(progress.total, "file")}…`);
      }
    } catch {
      // The action's own answer says what went wrong.
    }
    if (!stopped) timer = setTimeout(poll, PROGRESS_INTERVAL_MS);
  };
  timer = setTimeout(poll, 0);
  return () => {
    stopped = true;
    clearTimeout(timer);
    line.hidden = true;
  };
}

async function vaultAction(button, dialog, kind, call, describe, what) {
  if (!(await confirmDialog(dialog))) {
    button.focus();
    return;
  }
  clearError($("action-error"));
  state.outcome = null; // the last outcome no longer describes what the page shows
  const stopProgress = followProgress(kind);
  try {
    const answer = await whileBusy(button, call);
    // The decisions themselves are read again below; the counts are already new.
    state.approvals = { state: state.approvals.state, counts: answer.counts };
    state.outcome = describe(answer);
  } catch (error) {
    showActionError(error, what);
  } finally {
    stopProgress();
  }
  await nextTask(); // the answer was read in tasks of its own; the filter and the redraw get one each
  applyFilter();
  await nextTask();
  render();
  if (state.outcome) $("outcome").focus();
  await refreshFigures();
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve));

// After a vault action every figure is read again, also after a failed one, which may still
// have changed files: the decisions and the space to get back (files that left their places
// no longer count), then the page redraws them all. Each step is a task of its own, and the
// groups are put in their new order a slice at a time before the new figures are taken up.
async function refreshFigures() {
  const [approvals, storage] = await Promise.allSettled([api.getApprovals(state.scanId), api.getStorage(state.scanId)]);
  if (approvals.status === "fulfilled") state.approvals = approvals.value;
  if (storage.status === "fulfilled") {
    await nextTask();
    const byGroup = new Map((storage.value.groups || []).map((g) => [g.group_id, g]));
    await prepareSpaceOrder(byGroup);
    state.storage = { ...storage.value, byGroup };
  }
  await nextTask();
  applyFilter();
  await nextTask();
  render();
  await recountFolders();
  performance.mark("quillmere:figures-read"); // for the benchmark of large moves
}

// An outcome lists one line per file: its path, then what happened to it in words. The lines
// are made as they are drawn (`line(entry)`), so a move of many thousands costs no more than
// the page of them shown.
function moveOutcome(answer) {
  const move = answer.move;
  const shared = new Map((move.shared || []).map((entry) => [entry.original_path, entry]));
  return {
    kind: "move",
    title: headline(move.moved_count, "moved", move.skipped_count),
    done: lines(move.moved, (entry) => ({
      path: entry.original_path, note: " → ", to: entry.vault_path, after: movedNote(shared.get(entry.original_path)),
    })),
    skipped: lines(move.skipped, (skip) => ({ path: skip.source_path, note: ` — ${skip.reason}` })),
  };
}

function restoreOutcome(answer) {
  const restore = answer.restore;
  return {
    kind: "restore",
    title: headline(restore.restored_count, "restored", restore.skipped_count),
    done: lines(restore.restored, (entry) => ({ path: entry.original_path, note: " is back in place" })),
    skipped: lines(restore.skipped, (skip) => ({ path: skip.original_path ?? skip.vault_path, note: ` — ${skip.reason}` })),
  };
}

// The purge's reasons that need more than the server's short words to act on.
const PURGE_REASON_WORDS = {
  "Actual file is missing or changed; restore this file instead":
    "the copy that was kept (the Actual) has changed or is gone since the scan, so this file " +
    "may be the last copy: it stays in the vault. Restore it to put it back in its folder.",
};

function purgeOutcome(answer) {
  const purge = answer.purge;
  return {
    kind: "purge",
    title: headline(purge.purged_count, "purged", purge.skipped_count),
    done: lines(purge.purged, (entry) => ({ path: entry.original_path, note: " was deleted from the vault" })),
    skipped: lines(purge.skipped, (skip) => {
      const words = PURGE_REASON_WORDS[skip.reason];
      // Said in words, the file is named where the user knew it.
      return words ? { path: skip.original_path ?? skip.vault_path, note: ` — ${words}` }
        : { path: skip.vault_path ?? skip.original_path, note: ` — ${skip.reason}` };
    }),
  };
}

const lines = (entries, line) => ({ entries: entries || [], line, view: { all: false, page: 0 } });

const headline = (count, verb, skipped) =>
  `${plural(count, "file")} ${verb}${skipped ? `, ${formatCount(skipped)} skipped` : ""}`;

export async function openMoveDialog() {
  const space = await whileBusy($("move-approved"), approvedSpace);
  const c = counts();
  const back = space.reclaimable === null ? "" : `, ${humanBytes(space.reclaimable)} to get back`;
  // A file known to differ from its Actual stays where it is, so it is not counted here.
  setText($("move-text"), `${plural(space.files, "file")} (${humanBytes(space.bytes)}${back}) from ` +
    `${plural(c.approved_groups, "approved group")} will move into the vault of this scan.`);
  const links = space.sharing.filter((file) => file.kind !== "clone").map((file) => fileName(file.path));
  const clones = space.sharing.filter((file) => file.kind === "clone").map((file) => fileName(file.path));
  const notes = [];
  if (links.length) notes.push(`${namesOf(links)} ${links.length === 1 ? "is a hard link and frees" : "are hard links and free"} no space.`);
  if (clones.length) notes.push(`${namesOf(clones)} ${clones.length === 1 ? "is a clone and keeps its" : "are clones and keep their"} shared blocks on disk.`);
  $("move-sharing").hidden = notes.length === 0;
  setText($("move-sharing"), notes.join(" "));
  $("move-confirm").textContent = `Move ${plural(space.files, "file")}`;
  return vaultAction($("move-approved"), $("move-dialog"), "move", () => api.moveApproved(state.scanId), moveOutcome, "Moving");
}

// "a.mov, b.mov and 3 more".
const NAMES_LISTED = 3;
function namesOf(names) {
  if (names.length <= NAMES_LISTED) return names.length === 1 ? names[0] : `${names.slice(0, -1).join(", ")} and ${names.at(-1)}`;
  return `${names.slice(0, NAMES_LISTED).join(", ")} and ${formatCount(names.length - NAMES_LISTED)} more`;
}

export function openRestoreDialog() {
  const c = counts();
  const places = c.recovered_files === 1 ? "its original place" : "their original places";
  setText($("restore-text"), `${plural(c.recovered_files, "file")} (${humanBytes(c.recovered_bytes)}) in the vault ` +
    `will go back to ${places}.`);
  return vaultAction($("restore"), $("restore-dialog"), "restore", () => api.restoreMoved(state.scanId), restoreOutcome, "Restoring");
}

export function openPurgeDialog() {
  const c = counts();
  setText($("purge-text"), `${plural(c.recovered_files, "file")} (${humanBytes(c.recovered_bytes)}) in the vault ` +
    "will be deleted permanently.");
  $("purge-phrase").value = "";
  $("purge-confirm").disabled = true;
  setText($("purge-hint"), "");
  const phrase = () => $("purge-phrase").value;
  return vaultAction($("purge"), $("purge-dialog"), "purge", () => api.purgeVault(state.scanId, phrase()), purgeOutcome, "Emptying the vault");
}
