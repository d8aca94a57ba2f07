// What more than one page needs: formatting, cloning templates, errors in words, busy controls.
// Every value from the server goes into the page as text (textContent, properties), never as HTML.

export const $ = (id) => document.getElementById(id);

const numberFormat = new Intl.NumberFormat("en-US");
export const formatCount = (n) => numberFormat.format(Number(n) || 0);

// The same label as the server's reports: powers of 1024, one decimal above bytes.
export function humanBytes(value) {
  let size = Number(value) || 0;
  const units = ["B", "KB", "MB", "GB", "TB"];
  let unit = 0;
  while (Math.abs(size) >= 1024 && unit < units.length - 1) {
    size /= 1024;
    unit += 1;
  }
  return unit === 0 ? `${Math.trunc(size)} B` : `${size.toFixed(1)} ${units[unit]}`;
}

export const plural = (n, one, many = `${one}s`) => `${formatCount(n)} ${Number(n) === 1 ? one : many}`;

// Timestamps arrive as local ISO text with an offset; show the local wall-clock part.
export function formatTime(iso) {
  if (typeof iso !== "string" || iso.length < 16) return "—";
  return `${iso.slice(0, 10)} ${iso.slice(11, 16)}`;
}

// "2024-05-01_10-20-30" (optionally "_001") as "2024-05-01 10:20:30".
export function formatScanId(scanId) {
  const match = /^(\d{4}-\d{2}-\d{2})_(\d{2})-(\d{2})-(\d{2})(?:_(\d+))?$/.exec(scanId || "");
  if (!match) return scanId || "";
  return `${match[1]} ${match[2]}:${match[3]}:${match[4]}${match[5] ? ` (${Number(match[5])})` : ""}`;
}

export function fileName(path) {
  const text = String(path || "");
  return text.slice(text.lastIndexOf("/") + 1) || text;
}

export function parentFolder(path) {
  const text = String(path || "");
  const slash = text.lastIndexOf("/");
  return slash <= 0 ? "/" : text.slice(0, slash);
}

export const CLASSIFICATION_LABELS = {
  confirmed_duplicate: "Confirmed",
  very_likely_duplicate: "Very likely",
  possible_duplicate: "Possible",
  name_collision: "Name collision",
  office_temp_lock_file: "Office lock file",
};
export const classificationLabel = (value) => CLASSIFICATION_LABELS[value] || String(value || "Unknown");

export const STATUS_LABELS = {
  unreviewed: "Unreviewed",
  approved: "Approved",
  ignored: "Ignored",
  moved: "Moved to vault",
  restored: "Restored",
  purged: "Purged",
};
export const statusLabel = (value) => STATUS_LABELS[value] || String(value || "Unreviewed");

// A fresh copy of the first element of <template id=...>.
export function cloneTemplate(id) {
  return $(id).content.firstElementChild.cloneNode(true);
}

export function setText(element, text) {
  element.textContent = text === null || text === undefined ? "" : String(text);
}

// A path as text that a narrow screen may wrap after any "/" rather than inside a name.
export function setPath(element, path) {
  const names = String(path ?? "").split("/");
  element.replaceChildren(...names.flatMap((name, index) =>
    index < names.length - 1 ? [`${name}/`, document.createElement("wbr")] : [name]));
}

// An error in words in `box`; the box is a role="alert" region, so it is also announced.
export function showError(box, error, prefix = "") {
  const message = error && error.message ? error.message : String(error || "Something went wrong.");
  box.textContent = prefix ? `${prefix} ${message}` : message;
  box.hidden = false;
}

export function clearError(box) {
  box.textContent = "";
  box.hidden = true;
}

// Marks a control busy for the duration of `work`; it cannot be pressed twice meanwhile.
// For long work on the page: each call of the function answered gives the page its turn once
// `ms` of work went by since the last turn (resolving true), so that no task holds the page
// up for long; otherwise it resolves false at once.
export function workSlices(ms = 30) {
  let start = performance.now();
  return async () => {
    if (performance.now() - start < ms) return false;
    await new Promise((resolve) => setTimeout(resolve));
    start = performance.now();
    return true;
  };
}

export async function whileBusy(control, work) {
  const wasDisabled = control.disabled;
  control.disabled = true;
  control.setAttribute("aria-busy", "true");
  try {
    return await work();
  } finally {
    control.removeAttribute("aria-busy");
    control.disabled = wasDisabled;
  }
}

// Errors a scan records for folders that macOS keeps closed until Full Disk Access is given.
export function permissionErrors(summary) {
  const samples = Array.isArray(summary && summary.error_samples) ? summary.error_samples : [];
  return samples.filter(
    (error) => /Operation not permitted|Permission denied|\[Errno (1|13)\]/.test(String(error.message || "")),
  );
}

// Folders of a scan that were not there to scan (missing, or not a folder).
export function missingFolders(summary) {
  const samples = Array.isArray(summary && summary.error_samples) ? summary.error_samples : [];
  return samples.filter((error) => error.kind === "missing_folder" || error.kind === "not_directory");
}

// Fills `box` (a notice holding a list) with the folders the scan could not find, each with why,
// and shows it only when there are some.
export function showMissingFolders(box, summary) {
  const missing = missingFolders(summary);
  box.hidden = missing.length === 0;
  box.querySelector("ul").replaceChildren(...missing.map((error) => {
    const item = document.createElement("li");
    const code = document.createElement("code");
    setPath(code, error.path);
    item.append(code, ` — ${error.message}`);
    return item;
  }));
}

function markCurrentNavigation() {
  const page = document.body.dataset.page;
  for (const link of document.querySelectorAll("[data-nav]")) {
    if (link.dataset.nav === page) link.setAttribute("aria-current", "page");
  }
}

markCurrentNavigation();
