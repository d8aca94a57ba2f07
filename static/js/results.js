// Results page: one scan's duplicate groups and cleanup candidates, the review decisions,
// and the vault actions (move, restore, purge). This module loads the scan and wires the
// events; the state, the drawing, the actions and the preview live in results/. Groups are
// drawn one page at a time, so a scan with tens of thousands of groups stays quick.
import * as api from "./api.js";
import { $, setText, showError, whileBusy } from "./ui.js";
import { FILE_TYPES, fileTypeOfGroup } from "./file_types.js";
import {
  approveConfirmed, approveShown, openMoveDialog, openPurgeDialog, openRestoreDialog, reviewGroup, reviewSelected,
} from "./results/actions.js";
import { markChosenFolder, renderFolders } from "./results/folder_panel.js";
import { bindKeys, openKeys } from "./results/keys.js";
import {
  recountFolders, render, renderCandidates, renderGroups, renderGroupsStatus, renderOutcome, renderSelection, renderTabs,
  stepOutcome,
} from "./results/lists.js";
import { SORTS } from "./results/ordering.js";
import { openPreview, reveal } from "./results/preview.js";
import {
  applyCleanupFilter, applyFilter, currentPageIndices, PAGE_SIZE, pageCount, prepareOrders, state,
} from "./results/state.js";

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

// A change of order or filter starts again at the first page. The page measures the time from
// the user's change to the frame after the redraw ("quillmere:redraw").
function redrawFromTop(event) {
  state.page = 0;
  applyFilter();
  renderGroups();
  const start = event.timeStamp;
  requestAnimationFrame(() => setTimeout(() => performance.measure("quillmere:redraw", { start, end: performance.now() })));
}

function onFolderClick(event) {
  const button = event.target.closest(".folder-choice");
  if (!button) return;
  const folder = button.dataset.folder;
  state.filter.folder = state.filter.folder === folder ? "" : folder;
  markChosenFolder();
  redrawFromTop(event);
}

// The phrase must match exactly; a near miss says what is wrong instead of leaving the
// button disabled without a word.
function onPurgePhrase() {
  const typed = $("purge-phrase").value;
  const phrase = $("purge-dialog").dataset.purgePhrase;
  $("purge-confirm").disabled = typed !== phrase;
  let hint = "";
  if (typed !== phrase && typed.trim() === phrase) hint = "Remove the space before or after the phrase.";
  else if (typed !== phrase && typed.trim().toUpperCase() === phrase) hint = "Type the phrase in capital letters.";
  setText($("purge-hint"), hint);
}

// Past the figures and the folder panel, straight to the first group of the page.
function skipToGroups(event) {
  event.preventDefault();
  if (state.tab !== "groups") switchTab("groups");
  const first = $("group-list").querySelector(".group-card");
  (first || $("group-list")).focus();
  (first || $("group-list")).scrollIntoView({ block: "start" });
}

function fillChoices(select, choices) {
  select.append(...choices.map(([value, label]) => new Option(label, value)));
}

function bindEvents() {
  $("group-list").addEventListener("click", onListClick);
  $("group-list").addEventListener("change", onListChange);
  $("cleanup-list").addEventListener("click", onListClick);
  $("select-page").addEventListener("change", onSelectPage);
  $("approve-selected").addEventListener("click", (e) => reviewSelected(e.currentTarget, true));
  $("ignore-selected").addEventListener("click", (e) => reviewSelected(e.currentTarget, false));
  $("approve-shown").addEventListener("click", approveShown);
  $("folder-list").addEventListener("click", onFolderClick);
  $("show-keys").addEventListener("click", openKeys);
  bindKeys();
  $("approve-confirmed").addEventListener("click", approveConfirmed);
  $("move-approved").addEventListener("click", openMoveDialog);
  $("restore").addEventListener("click", openRestoreDialog);
  $("purge").addEventListener("click", openPurgeDialog);
  $("purge-phrase").addEventListener("input", onPurgePhrase);
  $("skip-to-groups").addEventListener("click", skipToGroups);
  $("outcome").addEventListener("click", (event) => {
    const button = event.target.closest("[data-outcome-step]");
    if (!button) return;
    stepOutcome(button.closest(".outcome-more").dataset.lines, button.dataset.outcomeStep);
    // The step buttons come and go: keep the keyboard in the same row.
    const row = button.closest(".outcome-more");
    (button.hidden || button.disabled ? row.querySelector("button:not([hidden]):not(:disabled)") : button)?.focus();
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
  fillChoices($("group-sort"), Object.entries(SORTS));
  fillChoices($("group-type"), FILE_TYPES.map((type) => [type.key, type.label]));
  $("group-sort").value = state.sort;
  $("group-sort").addEventListener("change", (e) => {
    state.sort = e.target.value;
    redrawFromTop(e);
  });
  for (const [id, key] of [["group-type", "type"], ["group-classification", "classification"], ["group-status", "status"]]) {
    $(id).addEventListener("change", (e) => {
      state.filter[key] = e.target.value;
      redrawFromTop(e);
    });
  }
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

// A link may name a file type or a folder to start with (the dashboard's bars do).
function filtersFromAddress() {
  const params = new URLSearchParams(location.search);
  const type = params.get("type") || "";
  if (FILE_TYPES.some((known) => known.key === type)) state.filter.type = type;
  state.filter.folder = params.get("folder") || "";
  $("group-type").value = state.filter.type;
}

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
    state.fileTypes.push(fileTypeOfGroup(group));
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
  filtersFromAddress();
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
  $("skip-to-groups").hidden = false;
  render();
  renderFolders();
  api.getApprovals(id).then(
    (answer) => {
      state.approvals = answer;
      applyFilter();
      render();
      if (!state.loadingGroups) recountFolders();
    },
    (error) => showError($("page-error"), error, "Review decisions could not be read:"));
  api.getStorage(id).then(
    (answer) => {
      state.storage = { ...answer, byGroup: new Map((answer.groups || []).map((g) => [g.group_id, g])) };
      if (!state.loadingGroups) {
        recountFolders();
        prepareOrders();
      }
      applyFilter(); // the largest come first by what they give back
      render();
    },
    (error) => showError($("page-error"), error, "The space to get back could not be worked out:"));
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
  recountFolders();
  refreshList();
  prepareOrders();
  // Any order but the report's may have new groups at the top of the first page.
  if (state.sort !== "report" && state.page === 0 && !$("group-list").contains(document.activeElement)) renderGroups();
}

init();
