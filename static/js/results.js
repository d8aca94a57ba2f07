// Results page: one scan's duplicate groups and cleanup candidates, the review decisions,
// and the vault actions (move, restore, purge). Lists are drawn one page at a time, so a scan
// with tens of thousands of groups stays quick.
import * as api from "./api.js";
import {
  $, classificationLabel, clearError, cloneTemplate, fileName, formatCount, formatScanId, formatTime, humanBytes,
  parentFolder, permissionErrors, plural, setText, showError, statusLabel, whileBusy,
} from "./ui.js";

const PAGE_SIZE = 25;
const MEMBERS_SHOWN = 20; // rows of a group drawn before "Show all"
const PURGE_PHRASE = "VCLOLDZLA NLNPI";

const state = {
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
};

// ---- Derived values ----

const entryOf = (groupId) => (state.approvals && state.approvals.state.groups[groupId]) || null;
const statusOf = (groupId) => (entryOf(groupId) && entryOf(groupId).status) || "unreviewed";
const counts = () => (state.approvals && state.approvals.counts) || {};

function applyFilter() {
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

function applyCleanupFilter() {
  const needle = state.cleanupText.trim().toLowerCase();
  state.shownCandidates = [];
  state.candidates.forEach((candidate, index) => {
    if (!needle || String(candidate.record && candidate.record.path).toLowerCase().includes(needle)) {
      state.shownCandidates.push(index);
    }
  });
  state.cleanupPage = Math.min(state.cleanupPage, Math.max(0, pageCount(state.shownCandidates.length) - 1));
}

const pageCount = (length) => Math.max(1, Math.ceil(length / PAGE_SIZE));

// Bytes of the files the next move would take: approved paths of approved groups.
function approvedBytes() {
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

// ---- Rendering ----

function render() {
  renderSummary();
  renderReviewBar();
  renderOutcome();
  renderTabs();
  if (state.tab === "groups") renderGroups();
  else renderCandidates();
}

function renderSummary() {
  const summary = state.summary;
  const folders = (summary.scan_folders || []).join(", ");
  setText($("scan-meta"), `Scan of ${formatScanId(summary.scan_id)}${folders ? ` · ${folders}` : ""}`);
  for (const tile of document.querySelectorAll("[data-summary]")) {
    const key = tile.dataset.summary;
    setText(tile, key === "estimated_vault_size" ? humanBytes(summary.estimated_vault_bytes) : formatCount(summary[key]));
  }
  setText($("review-folder"), summary.review_folder);
  setText($("details-hint"), `${plural(summary.error_count, "problem")}, ${plural(summary.skipped_items, "item")} skipped`);
  setText($("error-count"), `(${formatCount(summary.error_count)})`);
  setText($("skipped-count"), `(${formatCount(summary.skipped_items)})`);
  fillSampleList($("error-samples"), summary.error_samples, (e) => e.message || e.kind, "No problems.");
  fillSampleList($("ignored-samples"), summary.ignored_samples, (e) => e.reason, "Nothing was skipped.");
  $("details-permission").hidden = permissionErrors(summary).length === 0;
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
    code.textContent = sample.path;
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

function renderOutcome() {
  const box = $("outcome");
  box.hidden = !state.outcome;
  if (!state.outcome) return;
  const { title, done, skipped, kind } = state.outcome;
  box.dataset.kind = kind;
  setText($("outcome-title"), title);
  const doneList = $("outcome-done");
  doneList.replaceChildren(...done.map((text) => listItem(text)));
  $("outcome-skipped-title").hidden = skipped.length === 0;
  $("outcome-skipped").replaceChildren(...skipped.map((text) => listItem(text)));
}

function listItem(text) {
  const item = document.createElement("li");
  item.textContent = text;
  return item;
}

function renderTabs() {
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

function renderGroups() {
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

function renderGroupsStatus(indices) {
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
  const inVault = new Set(status === "moved" ? (entry && entry.moved_duplicate_paths) || [] : []);
  const members = [group.actual, ...(group.duplicates || [])];
  const drawn = state.expanded.has(group.group_id) ? members : members.slice(0, MEMBERS_SHOWN);
  const body = card.querySelector("tbody");
  drawn.forEach((record, index) => body.append(memberRow(record, index === 0, inVault.has(record.path))));
  if (drawn.length < members.length) body.append(showAllRow(group.group_id, members.length));

  const duplicates = (group.duplicates || []).length;
  setText(
    card.querySelector(".group-facts"),
    `${group.group_id} · confidence ${group.confidence}% · ${plural(duplicates, "duplicate")} · ` +
      `${humanBytes(group.duplicate_bytes)} to recover`,
  );
  const approve = card.querySelector(".approve-group");
  const ignore = card.querySelector(".ignore-group");
  approve.setAttribute("aria-label", `Approve ${title} (${group.group_id})`);
  ignore.setAttribute("aria-label", `Ignore ${title} (${group.group_id})`);
  approve.disabled = !state.approvals || status === "approved" || group.classification === "name_collision";
  ignore.disabled = !state.approvals || status === "ignored";
  if (group.classification === "name_collision") approve.title = "Name collisions are listed for information and cannot be approved.";
  return card;
}

function memberRow(record, isActual, inVault) {
  const row = cloneTemplate("member-template");
  row.dataset.path = record.path;
  row.dataset.role = isActual ? "actual" : "duplicate";
  if (inVault) row.dataset.inVault = "true";
  setText(row.querySelector(".role"), isActual ? "Actual" : inVault ? "In vault" : "Duplicate");
  setText(row.querySelector(".member-name"), record.name || fileName(record.path));
  const folder = row.querySelector(".member-folder");
  setText(folder, parentFolder(record.path));
  folder.title = record.path;
  setText(row.querySelector(".member-size"), humanBytes(record.size_bytes));
  setText(row.querySelector(".member-modified"), formatTime(record.modified_at));
  setText(row.querySelector(".member-created"), formatTime(record.created_at));
  const name = record.name || fileName(record.path);
  row.querySelector(".preview-file").setAttribute("aria-label", `Preview ${name}`);
  row.querySelector(".reveal-file").setAttribute("aria-label", `Reveal ${name} in Finder`);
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

function renderSelection(pageIndices) {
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
}

function renderPager(pager, page, length) {
  const pages = pageCount(length);
  pager.hidden = length <= PAGE_SIZE;
  setText(pager.querySelector(".pager-text"), `Page ${formatCount(page + 1)} of ${formatCount(pages)}`);
  pager.querySelector('[data-page-step="-1"]').disabled = page === 0;
  pager.querySelector('[data-page-step="1"]').disabled = page >= pages - 1;
}

function renderCandidates() {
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
  setText(card.querySelector(".member-folder"), parentFolder(record.path));
  setText(card.querySelector(".candidate-reason"), candidate.reason);
  setText(card.querySelector(".candidate-size"), humanBytes(candidate.candidate_bytes ?? record.size_bytes));
  setText(card.querySelector(".member-modified"), formatTime(record.modified_at));
  card.querySelector(".preview-file").setAttribute("aria-label", `Preview ${name}`);
  return card;
}

// ---- Review actions ----

function showActionError(error, what) {
  showError($("action-error"), error, `${what} failed:`);
  $("action-error").scrollIntoView({ block: "nearest" });
}

async function review(button, call, what) {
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

async function reviewGroup(button, approve) {
  const card = button.closest(".group-card");
  const groupId = card.dataset.groupId;
  const call = approve ? () => api.approveGroup(state.scanId, groupId) : () => api.ignoreGroup(state.scanId, groupId);
  if (await review(button, call, approve ? "Approving the group" : "Ignoring the group")) {
    document.querySelector(`.group-card[data-group-id="${CSS.escape(groupId)}"] .${approve ? "ignore" : "approve"}-group`)?.focus();
  }
}

async function reviewSelected(button, approve) {
  const ids = [...state.selected];
  const call = approve ? () => api.approveGroups(state.scanId, ids) : () => api.ignoreGroups(state.scanId, ids);
  if (await review(button, call, approve ? "Approving the selected groups" : "Ignoring the selected groups")) {
    state.selected.clear();
    render();
  }
}

// Opens a confirmation dialog; resolves true when the user confirms.
function confirmDialog(dialog) {
  return new Promise((resolve) => {
    dialog.returnValue = "";
    dialog.addEventListener("close", () => resolve(dialog.returnValue === "confirm"), { once: true });
    dialog.showModal();
  });
}

async function vaultAction(button, dialog, call, describe, what) {
  if (!(await confirmDialog(dialog))) {
    button.focus();
    return;
  }
  clearError($("action-error"));
  try {
    const answer = await whileBusy(button, call);
    state.approvals = { state: answer.state, counts: answer.counts };
    state.outcome = describe(answer);
  } catch (error) {
    showActionError(error, what);
    // A failed run may still have changed files: read where things stand now.
    try {
      state.approvals = await api.getApprovals(state.scanId);
    } catch {
      // the error above already tells the user something is wrong
    }
  }
  applyFilter();
  render();
  if (state.outcome) $("outcome").focus();
}

function moveOutcome(answer) {
  const move = answer.move;
  return {
    kind: "move",
    title: headline(move.moved_count, "moved", move.skipped_count),
    done: move.moved.map((entry) => `${entry.original_path} → ${entry.vault_path}`),
    skipped: move.skipped.map((skip) => `${skip.source_path} — ${skip.reason}`),
  };
}

function restoreOutcome(answer) {
  const restore = answer.restore;
  return {
    kind: "restore",
    title: headline(restore.restored_count, "restored", restore.skipped_count),
    done: restore.restored.map((entry) => `${entry.original_path} is back in place`),
    skipped: restore.skipped.map((skip) => `${skip.original_path ?? skip.vault_path} — ${skip.reason}`),
  };
}

function purgeOutcome(answer) {
  const purge = answer.purge;
  return {
    kind: "purge",
    title: headline(purge.purged_count, "purged", purge.skipped_count),
    done: purge.purged.map((entry) => `${entry.original_path} was deleted from the vault`),
    skipped: purge.skipped.map((skip) => `${skip.vault_path ?? skip.original_path} — ${skip.reason}`),
  };
}

const headline = (count, verb, skipped) =>
  `${plural(count, "file")} ${verb}${skipped ? `, ${formatCount(skipped)} skipped` : ""}`;

function openMoveDialog() {
  const c = counts();
  setText($("move-text"), `${plural(c.approved_files, "file")} (${humanBytes(approvedBytes())}) from ` +
    `${plural(c.approved_groups, "approved group")} will move into the vault of this scan.`);
  $("move-confirm").textContent = `Move ${plural(c.approved_files, "file")}`;
  return vaultAction($("move-approved"), $("move-dialog"), () => api.moveApproved(state.scanId), moveOutcome, "Moving");
}

function openRestoreDialog() {
  const c = counts();
  setText($("restore-text"), `${plural(c.recovered_files, "file")} (${humanBytes(c.recovered_bytes)}) in the vault ` +
    "will go back to their original places.");
  return vaultAction($("restore"), $("restore-dialog"), () => api.restoreMoved(state.scanId), restoreOutcome, "Restoring");
}

function openPurgeDialog() {
  const c = counts();
  setText($("purge-text"), `${plural(c.recovered_files, "file")} (${humanBytes(c.recovered_bytes)}) in the vault ` +
    "will be deleted permanently.");
  $("purge-phrase").value = "";
  $("purge-confirm").disabled = true;
  const phrase = () => $("purge-phrase").value;
  return vaultAction($("purge"), $("purge-dialog"), () => api.purgeVault(state.scanId, phrase()), purgeOutcome, "Emptying the vault");
}

// ---- Preview and reveal ----

async function openPreview(path, opener) {
  const dialog = $("preview-dialog");
  state.preview = { path, opener };
  setText($("preview-title"), fileName(path));
  $("preview-body").replaceChildren(listItemless("Loading preview…"));
  $("preview-meta").replaceChildren();
  clearError($("preview-error"));
  if (!dialog.open) dialog.showModal();
  try {
    const data = await api.getPreview(state.scanId, path);
    if (state.preview && state.preview.path === path) renderPreview(path, data);
  } catch (error) {
    $("preview-body").replaceChildren();
    showError($("preview-error"), error, "No preview:");
  }
}

function listItemless(text) {
  const p = document.createElement("p");
  p.className = "muted";
  p.textContent = text;
  return p;
}

function renderPreview(requested, data) {
  setText($("preview-title"), data.name);
  const url = api.previewContentUrl(state.scanId, requested);
  let content;
  if (data.kind === "image") {
    content = document.createElement("img");
    content.alt = `Preview of ${data.name}`;
    content.src = url;
  } else if (data.kind === "pdf") {
    content = document.createElement("iframe");
    content.title = `PDF preview of ${data.name}`;
    content.src = url;
  } else if (data.kind === "video" || data.kind === "audio") {
    content = document.createElement(data.kind);
    content.controls = true;
    content.preload = "metadata";
    content.src = url;
  } else if (data.kind === "text") {
    content = document.createElement("pre");
    content.className = "snippet";
    content.tabIndex = 0;
    content.setAttribute("aria-label", `Beginning of ${data.name}`);
    content.textContent = data.snippet || "(empty file)";
  } else {
    content = listItemless("There is no preview for this kind of file. Reveal it in Finder to open it.");
  }
  content.classList.add("preview-content", `preview-${data.kind}`);
  $("preview-body").replaceChildren(content);
  const meta = [["Size", data.size_label], ["Type", data.content_type], ["Location", data.path]];
  if (data.path !== requested && data.path.includes("/03_Quillmere_Vault/")) meta.push(["Note", "This file was moved to the vault; you are seeing the vault copy."]);
  $("preview-meta").replaceChildren(...meta.flatMap(([term, value]) => {
    const dt = document.createElement("dt");
    const dd = document.createElement("dd");
    dt.textContent = term;
    dd.textContent = value;
    return [dt, dd];
  }));
}

async function reveal(path, button) {
  clearError($("action-error"));
  try {
    await whileBusy(button, () => api.revealInFinder(state.scanId, path));
  } catch (error) {
    const box = $("preview-dialog").open ? $("preview-error") : $("action-error");
    showError(box, error, "Could not reveal the file:");
  }
}

// ---- Events ----

function onListClick(event) {
  const button = event.target.closest("button");
  if (!button) return;
  const row = button.closest("[data-path]");
  if (button.classList.contains("approve-group")) reviewGroup(button, true);
  else if (button.classList.contains("ignore-group")) reviewGroup(button, false);
  else if (button.classList.contains("preview-file")) openPreview(row.dataset.path, button);
  else if (button.classList.contains("reveal-file")) reveal(row.dataset.path, button);
  else if (button.classList.contains("show-all")) {
    state.expanded.add(button.dataset.groupId);
    renderGroups();
  }
}

function onListChange(event) {
  if (!event.target.classList.contains("group-select")) return;
  const groupId = event.target.closest(".group-card").dataset.groupId;
  if (event.target.checked) state.selected.add(groupId);
  else state.selected.delete(groupId);
  renderSelection(currentPageIndices());
}

const currentPageIndices = () => state.shown.slice(state.page * PAGE_SIZE, (state.page + 1) * PAGE_SIZE);

function onSelectPage(event) {
  for (const index of currentPageIndices()) {
    const id = state.groups[index].group_id;
    if (event.target.checked) state.selected.add(id);
    else state.selected.delete(id);
  }
  renderGroups();
}

function switchTab(tab) {
  state.tab = tab;
  render();
  $(tab === "groups" ? "tab-groups" : "tab-cleanup").focus();
}

function onTabKey(event) {
  if (!["ArrowLeft", "ArrowRight", "Home", "End"].includes(event.key)) return;
  event.preventDefault();
  const next = event.key === "Home" ? "groups" : event.key === "End" ? "cleanup" : state.tab === "groups" ? "cleanup" : "groups";
  switchTab(next);
}

function debounce(action, ms) {
  let timer = 0;
  return (...args) => {
    clearTimeout(timer);
    timer = setTimeout(() => action(...args), ms);
  };
}

function stepPage(event, key, length) {
  const button = event.target.closest("[data-page-step]");
  if (!button) return;
  state[key] = Math.min(Math.max(0, state[key] + Number(button.dataset.pageStep)), pageCount(length()) - 1);
  render();
  // Keep the keyboard on the pager unless the button went disabled at the last page.
  (button.disabled ? button.parentElement.querySelector("button:not(:disabled)") : button)?.focus();
  button.closest(".tab-panel").querySelector(".list-status").scrollIntoView({ block: "nearest" });
}

function bindEvents() {
  $("group-list").addEventListener("click", onListClick);
  $("group-list").addEventListener("change", onListChange);
  $("cleanup-list").addEventListener("click", onListClick);
  $("select-page").addEventListener("change", onSelectPage);
  $("approve-selected").addEventListener("click", (e) => reviewSelected(e.currentTarget, true));
  $("ignore-selected").addEventListener("click", (e) => reviewSelected(e.currentTarget, false));
  $("approve-confirmed").addEventListener("click", (e) =>
    review(e.currentTarget, () => api.approveConfirmed(state.scanId), "Approving all confirmed groups"));
  $("move-approved").addEventListener("click", openMoveDialog);
  $("restore").addEventListener("click", openRestoreDialog);
  $("purge").addEventListener("click", openPurgeDialog);
  $("purge-phrase").addEventListener("input", () => {
    $("purge-confirm").disabled = $("purge-phrase").value !== PURGE_PHRASE;
  });
  $("dismiss-outcome").addEventListener("click", () => {
    state.outcome = null;
    renderOutcome();
    $("move-approved").focus();
  });
  $("tab-groups").addEventListener("click", () => switchTab("groups"));
  $("tab-cleanup").addEventListener("click", () => switchTab("cleanup"));
  $("tab-groups").addEventListener("keydown", onTabKey);
  $("tab-cleanup").addEventListener("keydown", onTabKey);
  const refilter = debounce(() => {
    state.page = 0;
    applyFilter();
    renderGroups();
  }, 120);
  $("group-search").addEventListener("input", (e) => {
    state.filter.text = e.target.value;
    refilter();
  });
  $("group-classification").addEventListener("change", (e) => {
    state.filter.classification = e.target.value;
    refilter();
  });
  $("group-status").addEventListener("change", (e) => {
    state.filter.status = e.target.value;
    refilter();
  });
  $("cleanup-search").addEventListener("input", debounce((e) => {
    state.cleanupText = e.target.value;
    state.cleanupPage = 0;
    applyCleanupFilter();
    renderCandidates();
  }, 120));
  $("group-pager").addEventListener("click", (e) => stepPage(e, "page", () => state.shown.length));
  $("cleanup-pager").addEventListener("click", (e) => stepPage(e, "cleanupPage", () => state.shownCandidates.length));
  $("preview-close").addEventListener("click", () => $("preview-dialog").close());
  for (const cancel of document.querySelectorAll(".dialog-cancel")) {
    cancel.addEventListener("click", () => cancel.closest("dialog").close("cancel"));
  }
  $("preview-dialog").addEventListener("close", () => {
    $("preview-body").replaceChildren(); // stops audio and video
    const opener = state.preview && state.preview.opener;
    state.preview = null;
    if (opener && opener.isConnected) opener.focus();
  });
  $("preview-reveal").addEventListener("click", (e) => state.preview && reveal(state.preview.path, e.currentTarget));
  $("open-privacy").addEventListener("click", async (e) => {
    try {
      const answer = await whileBusy(e.currentTarget, () => api.openPrivacySettings());
      setText($("privacy-result"), answer.message);
    } catch (error) {
      setText($("privacy-result"), `Privacy settings could not be opened: ${error.message}`);
    }
  });
}

// ---- Start ----

async function chooseScanId() {
  const requested = new URLSearchParams(location.search).get("scan_id");
  if (requested) return requested;
  const dashboard = await api.getDashboard();
  return dashboard.latest_scan ? dashboard.latest_scan.scan_id : "";
}

function addGroups(batch) {
  for (const group of batch) {
    state.groupsById.set(group.group_id, group);
    state.searchKeys.push(
      (group.candidates || [group.actual, ...(group.duplicates || [])]).map((r) => r.path).join("\n").toLowerCase());
    state.groups.push(group);
  }
  if ($("group-list").children.length < PAGE_SIZE) refreshList(); // the first page, at once
  else scheduleListRefresh();
}

// While groups stream in, the list is refreshed a few times a second: the cards are redrawn
// only while the page shown is not yet full, so nothing moves under the user's hands.
let refreshTimer = 0;
function scheduleListRefresh() {
  if (refreshTimer) return;
  refreshTimer = setTimeout(() => {
    refreshTimer = 0;
    refreshList();
  }, 250);
}

function refreshList() {
  const drawn = $("group-list").children.length;
  applyFilter();
  renderTabs();
  if (state.tab !== "groups") return;
  if (drawn < PAGE_SIZE) renderGroups();
  else renderGroupsStatus(currentPageIndices());
}

async function init() {
  bindEvents();
  try {
    state.scanId = await chooseScanId();
  } catch (error) {
    showError($("page-error"), error, "The latest scan could not be found:");
    return;
  }
  if (!state.scanId) {
    setText($("scan-meta"), "No scan yet.");
    $("no-scan").hidden = false;
    return;
  }
  const id = state.scanId;
  // The summary is small and says whether the scan exists at all: it comes first, then the
  // lists load side by side.
  try {
    state.summary = (await api.getScan(id)).scan;
  } catch (error) {
    setText($("scan-meta"), "The scan could not be loaded.");
    showError($("page-error"), error, error.status === 404 ? "" : "The scan could not be loaded:");
    return;
  }
  state.loadingGroups = true;
  $("results").hidden = false;
  render();
  api.getApprovals(id).then(
    (answer) => {
      state.approvals = answer;
      applyFilter();
      render();
    },
    (error) => showError($("page-error"), error, "Review decisions could not be read:"));
  api.getCleanupCandidates(id).then(
    (answer) => {
      state.candidates = answer.cleanup_candidates || [];
      applyCleanupFilter();
      render();
    },
    (error) => showError($("page-error"), error, "The cleanup candidates could not be loaded:"));
  try {
    await api.streamGroups(id, addGroups);
  } catch (error) {
    showError($("page-error"), error, "The duplicate groups could not be loaded:");
  }
  state.loadingGroups = false;
  performance.mark("quillmere:all-groups");
  clearTimeout(refreshTimer);
  refreshTimer = 0;
  refreshList();
}

init();
