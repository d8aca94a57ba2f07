// Scan page: choose folders, start a background scan, follow its progress, open its results.
import * as api from "./api.js";
import {
  $, clearError, cloneTemplate, formatCount, humanBytes, permissionErrors, plural, setPath, setText, showError,
  showMissingFolders, whileBusy,
} from "./ui.js";

const POLL_INTERVAL_MS = 500;
const MAX_POLL_FAILURES = 10;

const state = {
  folders: [],
  excludes: [],
  phase: "form", // form, running, done, failed
  job: null,
  summary: null,
  failure: "",
  pollError: "",
  reclaimable: null, // bytes a purge of the finished scan's duplicates would free, once known
  checks: new Map(), // folder to scan -> {state: "checking" | "ok" | "problem", text}
};

function render() {
  renderPathList($("folder-list"), state.folders, "folders");
  renderPathList($("exclude-list"), state.excludes, "excludes");
  $("folder-empty").hidden = state.folders.length > 0;
  $("scan-form").hidden = state.phase !== "form";
  $("progress").hidden = state.phase !== "running";
  $("scan-done").hidden = state.phase !== "done";
  $("scan-failed").hidden = state.phase !== "failed";
  if (state.phase === "running" && state.job) renderProgress(state.job);
  if (state.phase === "done") renderDone(state.summary, state.job);
  if (state.phase === "failed") setText($("failed-message"), state.failure);
}

function renderPathList(list, paths, key) {
  list.replaceChildren();
  paths.forEach((path, index) => {
    const item = cloneTemplate("path-item-template");
    setPath(item.querySelector(".path-text"), path);
    item.dataset.path = path;
    if (key === "folders") showCheck(item);
    const remove = item.querySelector(".remove-path");
    remove.setAttribute("aria-label", `Remove ${path}`);
    remove.addEventListener("click", () => removePath(key, index, list));
    list.append(item);
  });
}

function renderProgress(job) {
  const status = $("job-status");
  status.dataset.status = job.status;
  setText(status, job.status === "queued" ? "Waiting to start" : "Running");
  for (const figure of document.querySelectorAll("[data-job]")) {
    setText(figure, formatCount(job[figure.dataset.job]));
  }
  setText($("current-path"), state.pollError || job.current_path || "Starting…");
}

function renderDone(summary, job) {
  const scanId = (summary && summary.scan_id) || job.scan_id;
  $("open-results").href = `/results?${new URLSearchParams({ scan_id: scanId })}`;
  if (summary) {
    // What a purge would free once the duplicates are moved; until that is known, their size.
    const space = state.reclaimable === null ? `${humanBytes(summary.estimated_vault_bytes)} in duplicates`
      : `${humanBytes(state.reclaimable)} to get back`;
    setText(
      $("done-summary"),
      `${plural(summary.total_files, "file")} scanned, ${plural(summary.duplicate_group_count, "duplicate group")} ` +
        `found, ${space}.`,
    );
  } else {
    setText($("done-summary"), `${plural(job.files_scanned, "file")} scanned, ${plural(job.groups_found, "duplicate group")} found.`);
  }
  showMissingFolders($("missing-notice"), summary);
  const blocked = permissionErrors(summary);
  $("permission-notice").hidden = blocked.length === 0;
  const list = $("permission-paths");
  list.replaceChildren();
  for (const error of blocked) {
    const item = document.createElement("li");
    const code = document.createElement("code");
    setPath(code, error.path);
    item.append(code);
    list.append(item);
  }
}

// What the check of a listed folder found, in its row; the rest of the list stays as it is,
// so the keyboard focus does too.
function showCheck(item) {
  const check = state.checks.get(item.dataset.path);
  const line = item.querySelector(".path-check");
  line.dataset.state = check ? check.state : "";
  setText(line, check ? check.text : "");
}

function showChecks() {
  for (const item of $("folder-list").children) showCheck(item);
}

// Asks whether a folder to scan is there and readable, and says so beside it. Where this
// Quillmere cannot check, nothing is said.
async function checkFolder(path) {
  if (state.checks.has(path)) return;
  state.checks.set(path, { state: "checking", text: "Checking…" });
  showChecks();
  let answer = null;
  try {
    answer = await api.whereOffered(() => api.checkFolder(path));
  } catch {
    answer = null;
  }
  if (!answer) state.checks.delete(path);
  else if (answer.ok) state.checks.set(path, { state: "ok", text: "Folder found" });
  else state.checks.set(path, { state: "problem", text: `${answer.problem || "This folder cannot be scanned."} It will be skipped.` });
  showChecks();
}

function addPath(key, input) {
  const path = input.value.trim();
  if (!path) {
    input.focus();
    return;
  }
  if (!state[key].includes(path)) state[key].push(path);
  input.value = "";
  render();
  input.focus();
  if (key === "folders") checkFolder(path);
}

function removePath(key, index, list) {
  if (key === "folders") state.checks.delete(state.folders[index]); // added again, it is checked again
  state[key].splice(index, 1);
  render();
  // Keep keyboard focus in the list: the next Remove button, else the add field.
  const buttons = list.querySelectorAll(".remove-path");
  const next = buttons[Math.min(index, buttons.length - 1)];
  (next || (key === "folders" ? $("folder-input") : $("exclude-input"))).focus();
}

// The picker's answer is shown beside the list it was opened for.
async function chooseFolder(key, button) {
  const note = $(`${key}-picker-note`);
  const errorBox = $(`${key}-picker-error`);
  clearError(errorBox);
  setText(note, "");
  try {
    const answer = await whileBusy(button, () => api.selectFolder());
    if (answer.folder && !state[key].includes(answer.folder)) state[key].push(answer.folder);
    render();
    if (answer.folder && key === "folders") checkFolder(answer.folder);
  } catch (error) {
    // Closing the picker is no error: a quiet note is enough.
    if (error.code === "selection_cancelled" && error.message === "No folder was selected.") {
      setText(note, error.message);
      return;
    }
    // A message that already speaks of the picker says it all.
    showError(errorBox, error, /folder picker/i.test(error.message) ? "" : "The folder picker could not be used:");
  }
}

async function startScan(event) {
  event.preventDefault();
  clearError($("form-error"));
  // A folder typed but not yet added counts: that is what the user sees in the field.
  if ($("folder-input").value.trim()) addPath("folders", $("folder-input"));
  if ($("exclude-input").value.trim()) addPath("excludes", $("exclude-input"));
  const options = {
    folders: state.folders,
    excludes: state.excludes,
    include_hidden: $("include-hidden").checked,
    output_root: $("output-root").value.trim(),
  };
  try {
    const answer = await whileBusy($("start-scan"), () => api.startScan(options));
    followJob(answer.job);
  } catch (error) {
    showError($("form-error"), error, "The scan could not be started:");
  }
}

function followJob(job) {
  state.job = job;
  state.phase = "running";
  state.pollError = "";
  history.replaceState(null, "", `/scan?${new URLSearchParams({ job: job.job_id })}`);
  render();
  poll(job.job_id, 0);
}

async function poll(jobId, failures) {
  let job;
  try {
    job = (await api.getJobStatus(jobId)).job;
    state.pollError = "";
  } catch (error) {
    if (error.status === 404 || failures + 1 >= MAX_POLL_FAILURES) return fail(error.message);
    state.pollError = `Waiting for Quillmere: ${error.message}`;
    render();
    setTimeout(() => poll(jobId, failures + 1), POLL_INTERVAL_MS * 3);
    return;
  }
  state.job = job;
  if (job.status === "completed") return finish(jobId);
  if (job.status === "failed") return fail(job.error_message || "The scan stopped without saying why.");
  render();
  setTimeout(() => poll(jobId, 0), POLL_INTERVAL_MS);
}

async function finish(jobId) {
  try {
    const answer = await api.getJobResult(jobId);
    state.job = answer.job;
    state.summary = answer.scan;
  } catch (error) {
    state.summary = null; // the job's own figures still tell the story
  }
  state.phase = "done";
  render();
  $("scan-done").focus();
  if (state.summary) await loadReclaimable(state.summary.scan_id);
}

// The scan's space to get back: from its small overview, else from its storage answer.
async function loadReclaimable(scanId) {
  try {
    const answer = (await api.whereOffered(() => api.getOverview(scanId))) || (await api.getStorage(scanId));
    state.reclaimable = answer.reclaimable_bytes;
  } catch {
    return; // the duplicates' size stands
  }
  if (state.phase === "done" && state.summary && state.summary.scan_id === scanId) render();
}

function fail(message) {
  state.phase = "failed";
  state.failure = message;
  render();
  $("scan-failed").focus();
}

function backToForm() {
  state.phase = "form";
  state.job = null;
  state.summary = null;
  state.reclaimable = null;
  history.replaceState(null, "", "/scan");
  render();
  $("start-scan").focus();
}

async function openPrivacySettings() {
  const result = $("privacy-result");
  try {
    const answer = await whileBusy($("open-privacy"), () => api.openPrivacySettings());
    setText(result, answer.message);
  } catch (error) {
    setText(result, `Privacy settings could not be opened: ${error.message}`);
  }
}

function readDefaultFolders() {
  try {
    const folders = JSON.parse(document.body.dataset.defaultFolders || "[]");
    return Array.isArray(folders) ? folders.filter((folder) => typeof folder === "string") : [];
  } catch {
    return [];
  }
}

function onEnter(input, action) {
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      action();
    }
  });
}

function init() {
  state.folders = readDefaultFolders();
  for (const folder of state.folders) checkFolder(folder);
  $("scan-form").addEventListener("submit", startScan);
  $("add-folder").addEventListener("click", () => addPath("folders", $("folder-input")));
  $("add-exclude").addEventListener("click", () => addPath("excludes", $("exclude-input")));
  onEnter($("folder-input"), () => addPath("folders", $("folder-input")));
  onEnter($("exclude-input"), () => addPath("excludes", $("exclude-input")));
  $("choose-folder").addEventListener("click", (event) => chooseFolder("folders", event.currentTarget));
  $("choose-exclude").addEventListener("click", (event) => chooseFolder("excludes", event.currentTarget));
  $("scan-again").addEventListener("click", backToForm);
  $("try-again").addEventListener("click", backToForm);
  $("open-privacy").addEventListener("click", openPrivacySettings);
  render();
  // A reload while a scan runs picks the job up again.
  const jobId = new URLSearchParams(location.search).get("job");
  if (jobId) followJob({ job_id: jobId, status: "queued", files_seen: 0, files_scanned: 0, files_hashed: 0, groups_found: 0 });
}

init();
