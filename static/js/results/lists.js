// Drawing the results page from its state: summary, review figures, the last outcome, the
// tabs, and one page of groups or cleanup candidates. Only this module redraws.
import {
  $, classificationLabel, cloneTemplate, fileName, formatCount, formatScanId, formatTime, humanBytes, parentFolder,
  permissionErrors, plural, setPath, setText, showMissingFolders, statusLabel,
} from "../ui.js";
import {
  anyApprovableShown, applyFilter, counts, differsFromActual, entryOf, MEMBERS_SHOWN, PAGE_SIZE, pageCount, state,
  statusOf,
} from "./state.js";
import { sharedReason, spaceLine } from "../space.js";
import { renderFolders, tallyFolders } from "./folder_panel.js";

export function render() {
  renderSummary();
  renderReviewBar();
  renderOutcome();
  renderTabs();
  if (state.tab === "groups") {
    renderFolders();
    renderGroups();
  } else renderCandidates();
}

// Counts the folders again and redraws the panel; the groups shown follow a chosen folder.
export async function recountFolders() {
  if (!(await tallyFolders())) return;
  renderFolders();
  if (state.filter.folder) {
    applyFilter();
    renderGroups();
  }
}

function renderSummary() {
  const summary = state.summary;
  const folders = (summary.scan_folders || []).join(", ");
  setText($("scan-meta"), `Scan of ${formatScanId(summary.scan_id)}${folders ? ` · ${folders}` : ""}`);
  for (const tile of document.querySelectorAll("[data-summary]")) {
    const key = tile.dataset.summary;
    setText(tile, key === "estimated_vault_size" ? humanBytes(summary.estimated_vault_bytes) : formatCount(summary[key]));
  }
  $("space-line").hidden = !state.storage;
  if (state.storage) setText($("space-line"), spaceLine(state.storage));
  setPath($("review-folder"), summary.review_folder);
  setText($("details-hint"), `${plural(summary.error_count, "problem")}, ${plural(summary.skipped_items, "item")} skipped`);
  setText($("error-count"), `(${formatCount(summary.error_count)})`);
  setText($("skipped-count"), `(${formatCount(summary.skipped_items)})`);
  fillSampleList($("error-samples"), summary.error_samples, (e) => e.message || e.kind, "No problems.");
  fillSampleList($("ignored-samples"), summary.ignored_samples, (e) => e.reason, "Nothing was skipped.");
  $("details-permission").hidden = permissionErrors(summary).length === 0;
  showMissingFolders($("missing-notice"), summary);
}

function fillSampleList(list, samples, describe, emptyText) {
  list.replaceChildren();
  if (!Array.isArray(samples) || samples.length === 0) {
    const item = document.createElement("li");
    item.className = "muted";
    item.textContent = emptyText;
    list.append(item);
    return;
  }
  for (const sample of samples) {
    const item = document.createElement("li");
    const code = document.createElement("code");
    setPath(code, sample.path);
    item.append(code, document.createTextNode(` — ${describe(sample)}`));
    list.append(item);
  }
}

function renderReviewBar() {
  const c = counts();
  setFigurePair($("count-approved"), plural(c.approved_groups || 0, "group"), plural(c.approved_files || 0, "file"));
  setFigurePair($("count-vault"), plural(c.recovered_files || 0, "file"), humanBytes(c.recovered_bytes || 0));
  setFigurePair($("count-cleaned"), plural(c.cleaned_files || 0, "file"), humanBytes(c.cleaned_bytes || 0));
  const known = Boolean(state.approvals);
  $("move-approved").disabled = !known || !(c.approved_files > 0);
  $("restore").disabled = !known || !(c.recovered_files > 0);
  $("purge").disabled = !known || !(c.recovered_files > 0);
}

// "a · b" on one line; narrow screens put the two halves on lines of their own.
function setFigurePair(element, first, second) {
  const part = (text) => Object.assign(document.createElement("span"), { textContent: text });
  const separator = Object.assign(document.createElement("span"), { className: "separator", textContent: " · " });
  element.replaceChildren(part(first), separator, part(second));
}

// An outcome lists its first lines at once; "Show all" then pages through the rest, so a
// move of many thousands of files never draws them all.
export const OUTCOME_FIRST_LINES = 50;
export const OUTCOME_PAGE_LINES = 200;

export function renderOutcome() {
  const box = $("outcome");
  box.hidden = !state.outcome;
  if (!state.outcome) return;
  const { title, done, skipped, kind } = state.outcome;
  box.dataset.kind = kind;
  // Anything skipped asks for the user's attention, whatever else went through.
  box.dataset.tone = skipped.entries.length > 0 ? "warning" : kind === "purge" ? "danger" : "success";
  setText($("outcome-title"), title);
  fillOutcomeLines("done", done);
  $("outcome-skipped-title").hidden = skipped.entries.length === 0;
  fillOutcomeLines("skipped", skipped);
}

// `lines`: {entries, line(entry), view: {all, page}}.
function fillOutcomeLines(key, lines) {
  const { entries, line, view } = lines;
  const first = view.all ? view.page * OUTCOME_PAGE_LINES : 0;
  const shown = entries.slice(first, first + (view.all ? OUTCOME_PAGE_LINES : OUTCOME_FIRST_LINES));
  $(`outcome-${key}`).replaceChildren(...shown.map((entry) => outcomeLine(line(entry))));
  const more = $(`outcome-${key}-more`);
  more.hidden = entries.length <= OUTCOME_FIRST_LINES;
  if (more.hidden) return;
  const files = plural(entries.length, "file");
  setText(more.querySelector(".outcome-range"), view.all
    ? `${formatCount(first + 1)}–${formatCount(first + shown.length)} of ${files}`
    : `The first ${formatCount(shown.length)} of ${files}`);
  const showAll = more.querySelector('[data-outcome-step="all"]');
  showAll.hidden = view.all;
  setText(showAll, `Show all ${files}`);
  const previous = more.querySelector('[data-outcome-step="-1"]');
  const next = more.querySelector('[data-outcome-step="1"]');
  previous.hidden = next.hidden = !view.all;
  previous.disabled = view.page === 0;
  next.disabled = first + shown.length >= entries.length;
}

// Shows every line of one list of the outcome, a page at a time (`step`: "all", -1 or 1).
export function stepOutcome(key, step) {
  const lines = state.outcome[key];
  const view = lines.view;
  if (step === "all") view.all = true;
  else view.page = Math.min(Math.max(0, view.page + Number(step)), Math.ceil(lines.entries.length / OUTCOME_PAGE_LINES) - 1);
  fillOutcomeLines(key, lines);
}

// "<path> → <vault path>" (and why it freed less, when it did), "<path> is back in place",
// "<path> — <reason>".
function outcomeLine({ path, note, to, after }) {
  const item = document.createElement("li");
  const code = (text) => {
    const element = document.createElement("code");
    setPath(element, text);
    return element;
  };
  item.append(code(path), note);
  if (to) item.append(code(to));
  if (after) item.append(after);
  return item;
}

export function renderTabs() {
  for (const [tab, id] of [["groups", "tab-groups"], ["cleanup", "tab-cleanup"]]) {
    const selected = state.tab === tab;
    $(id).setAttribute("aria-selected", String(selected));
    $(id).tabIndex = selected ? 0 : -1;
  }
  $("panel-groups").hidden = state.tab !== "groups";
  $("panel-cleanup").hidden = state.tab !== "cleanup";
  setText($("tab-groups-count"), formatCount(state.groups.length));
  setText($("tab-cleanup-count"), formatCount(state.candidates.length));
}

export function renderGroups() {
  const list = $("group-list");
  // Marks for the benchmark of large scans (performance.getEntriesByName).
  if (state.groups.length > 0 && performance.getEntriesByName("quillmere:first-groups").length === 0) {
    performance.mark("quillmere:first-groups");
  }
  const start = state.page * PAGE_SIZE;
  const indices = state.shown.slice(start, start + PAGE_SIZE);
  list.replaceChildren(...indices.map((index) => groupCard(state.groups[index])));
  renderGroupsStatus(indices);
}

export function renderGroupsStatus(indices) {
  const start = state.page * PAGE_SIZE;
  const total = state.groups.length;
  let status;
  if (state.loadingGroups) status = `Loading duplicate groups… ${formatCount(total)} so far`;
  else if (total === 0) status = "This scan found no duplicates.";
  else if (state.shown.length === 0) status = "No group matches the search and filters.";
  else status = `Showing ${formatCount(start + 1)}–${formatCount(start + indices.length)} of ${plural(state.shown.length, "group")}` +
    (state.shown.length < total ? ` (filtered from ${formatCount(total)})` : "");
  setText($("groups-status"), status);
  renderPager($("group-pager"), state.page, state.shown.length);
  renderSelection(indices);
}

function groupCard(group) {
  const card = cloneTemplate("group-template");
  const status = statusOf(group.group_id);
  const title = fileName(group.actual && group.actual.path);
  card.dataset.groupId = group.group_id;
  card.dataset.status = status;
  setText(card.querySelector(".group-name"), title);
  setText(card.querySelector(".group-reason"), group.reason);
  const checkbox = card.querySelector(".group-select");
  checkbox.checked = state.selected.has(group.group_id);
  checkbox.setAttribute("aria-label", `Select ${title} (${group.group_id})`);
  const classification = card.querySelector(".classification");
  classification.dataset.classification = group.classification;
  setText(classification, classificationLabel(group.classification));
  const badge = card.querySelector(".status");
  badge.dataset.status = status;
  setText(badge, statusLabel(status));

  const entry = entryOf(group.group_id);
  // Where the moved duplicates are now: in the vault, or deleted by a purge.
  const fate = status === "moved" ? "vault" : status === "purged" ? "deleted" : "";
  const moved = new Set(fate ? (entry && entry.moved_duplicate_paths) || [] : []);
  const members = [group.actual, ...(group.duplicates || [])];
  const drawn = state.expanded.has(group.group_id) ? members : members.slice(0, MEMBERS_SHOWN);
  const body = card.querySelector("tbody");
  drawn.forEach((record, index) => body.append(
    memberRow(record, index === 0, moved.has(record.path) ? fate : "", index > 0 && differsFromActual(record, group.actual)),
  ));
  if (drawn.length < members.length) body.append(showAllRow(group.group_id, members.length));

  const duplicates = (group.duplicates || []).length;
  // Once moved, the figure is what went: into the vault, or deleted for good by a purge.
  const movedBytes = (group.duplicates || []).reduce((sum, r) => sum + (moved.has(r.path) ? Number(r.size_bytes) || 0 : 0), 0);
  const bytes = fate === "vault" ? `${humanBytes(movedBytes)} in the vault`
    : fate === "deleted" ? `${humanBytes(movedBytes)} deleted` : spaceFacts(group);
  setText(
    card.querySelector(".group-facts"),
    `${group.group_id} · confidence ${group.confidence}% · ${plural(duplicates, "duplicate")} · ${bytes}`,
  );
  renderGroupSpace(card.querySelector(".group-space"), group);
  const approve = card.querySelector(".approve-group");
  const ignore = card.querySelector(".ignore-group");
  approve.setAttribute("aria-label", `Approve ${title} (${group.group_id})`);
  ignore.setAttribute("aria-label", `Ignore ${title} (${group.group_id})`);
  approve.disabled = !state.approvals || status === "approved" || group.classification === "name_collision";
  ignore.disabled = !state.approvals || status === "ignored";
  if (group.classification === "name_collision") approve.title = "Name collisions are listed for information and cannot be approved.";
  return card;
}

const spaceOf = (group) => (state.storage && state.storage.byGroup.get(group.group_id)) || null;

// "1.2 MB to get back"; "2.0 MB in duplicates · 1.2 MB to get back" when they free less than
// their size; "2.0 MB in duplicates" until the space figures are known.
function spaceFacts(group) {
  const space = spaceOf(group);
  const size = `${humanBytes(group.duplicate_bytes)} in duplicates`;
  if (!space) return size;
  const back = `${humanBytes(space.reclaimable_bytes)} to get back`;
  return space.reclaimable_bytes >= space.duplicate_bytes ? back : `${size} · ${back}`;
}

// One line for each duplicate that frees less than its size, saying why.
function renderGroupSpace(list, group) {
  const shared = (spaceOf(group) || {}).shared || [];
  list.hidden = shared.length === 0;
  list.replaceChildren(...shared.map((entry) => {
    const item = document.createElement("li");
    const code = document.createElement("code");
    setPath(code, fileName(entry.path));
    item.append(code, ` — ${sharedReason(entry, group.actual && group.actual.path)}`);
    return item;
  }));
}

const ROLE_LABELS = { vault: "In vault", deleted: "Deleted" };

function memberRow(record, isActual, fate, differs) {
  const row = cloneTemplate("member-template");
  row.dataset.path = record.path;
  row.dataset.role = isActual ? "actual" : "duplicate";
  if (fate) row.dataset.fate = fate;
  setText(row.querySelector(".role"), isActual ? "Actual" : ROLE_LABELS[fate] || (differs ? "Differs" : "Duplicate"));
  if (differs) {
    row.dataset.differs = "true";
    const note = row.querySelector(".member-note");
    note.hidden = false;
    setText(note, "Its content differs from the Actual's, so it is not a copy and will not be moved.");
  }
  setText(row.querySelector(".member-name"), record.name || fileName(record.path));
  const folder = row.querySelector(".member-folder");
  setPath(folder, parentFolder(record.path));
  folder.title = record.path;
  setText(row.querySelector(".member-size"), humanBytes(record.size_bytes));
  setText(row.querySelector(".member-modified"), formatTime(record.modified_at));
  setText(row.querySelector(".member-created"), formatTime(record.created_at));
  // Which file each button is for: the Actual and its copies often share their names.
  const which = `${isActual ? "Actual" : "duplicate"} ${record.name || fileName(record.path)} in ${fileName(parentFolder(record.path))}`;
  row.querySelector(".preview-file").setAttribute("aria-label", `Preview ${which}`);
  row.querySelector(".reveal-file").setAttribute("aria-label", `Reveal ${which}`);
  return row;
}

function showAllRow(groupId, total) {
  const row = document.createElement("tr");
  const cell = document.createElement("td");
  cell.colSpan = 6;
  const button = document.createElement("button");
  button.type = "button";
  button.className = "button small quiet show-all";
  button.dataset.groupId = groupId;
  button.textContent = `Show all ${formatCount(total)} files`;
  cell.append(button);
  row.append(cell);
  return row;
}

export function renderSelection(pageIndices) {
  const pageIds = pageIndices.map((index) => state.groups[index].group_id);
  const chosen = pageIds.filter((id) => state.selected.has(id)).length;
  const box = $("select-page");
  box.checked = pageIds.length > 0 && chosen === pageIds.length;
  box.indeterminate = chosen > 0 && chosen < pageIds.length;
  box.disabled = pageIds.length === 0;
  const n = state.selected.size;
  setText($("selection-count"), n === 0 ? "None selected" : `${plural(n, "group")} selected`);
  $("approve-selected").disabled = n === 0 || !state.approvals;
  $("ignore-selected").disabled = n === 0 || !state.approvals;
  $("approve-confirmed").disabled = !state.approvals || !state.groups.some((g) => g.classification === "confirmed_duplicate");
  $("approve-shown").disabled = !state.approvals || state.loadingGroups || !anyApprovableShown();
}

function renderPager(pager, page, length) {
  const pages = pageCount(length);
  pager.hidden = length <= PAGE_SIZE;
  setText(pager.querySelector(".pager-text"), `Page ${formatCount(page + 1)} of ${formatCount(pages)}`);
  pager.querySelector('[data-page-step="-1"]').disabled = page === 0;
  pager.querySelector('[data-page-step="1"]').disabled = page >= pages - 1;
}

export function renderCandidates() {
  const list = $("cleanup-list");
  const start = state.cleanupPage * PAGE_SIZE;
  const indices = state.shownCandidates.slice(start, start + PAGE_SIZE);
  list.replaceChildren(...indices.map((index) => candidateCard(state.candidates[index])));
  let status;
  if (state.candidates.length === 0) status = "This scan found no cleanup candidates.";
  else if (state.shownCandidates.length === 0) status = "No cleanup candidate matches the search.";
  else status = `Showing ${formatCount(start + 1)}–${formatCount(start + indices.length)} of ${plural(state.shownCandidates.length, "candidate")}`;
  setText($("cleanup-status"), status);
  renderPager($("cleanup-pager"), state.cleanupPage, state.shownCandidates.length);
}

function candidateCard(candidate) {
  const card = cloneTemplate("candidate-template");
  const record = candidate.record || {};
  card.dataset.path = record.path || "";
  const name = record.name || fileName(record.path);
  setText(card.querySelector(".member-name"), name);
  setPath(card.querySelector(".member-folder"), parentFolder(record.path));
  setText(card.querySelector(".candidate-reason"), candidate.reason);
  setText(card.querySelector(".candidate-size"), humanBytes(candidate.candidate_bytes ?? record.size_bytes));
  setText(card.querySelector(".member-modified"), formatTime(record.modified_at));
  card.querySelector(".preview-file").setAttribute("aria-label", `Preview ${name} in ${fileName(parentFolder(record.path))}`);
  return card;
}
