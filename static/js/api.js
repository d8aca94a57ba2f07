// The only caller of fetch: one function per endpoint of the local JSON API. Every answer
// that is not OK becomes an ApiError with the HTTP status, a short code and a sentence.

export class ApiError extends Error {
  constructor(status, code, message) {
    super(message);
    this.name = "ApiError";
    this.status = status;
    this.code = code;
  }
}

const CODES_BY_STATUS = { 400: "invalid_request", 404: "not_found", 415: "unsupported", 500: "server_error" };

async function send(method, url, body) {
  const options = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  try {
    return await fetch(url, options);
  } catch {
    throw new ApiError(0, "network_error", "Quillmere could not be reached. Is it still running?");
  }
}

async function readJson(response) {
  let text = "";
  try {
    text = await response.text();
  } catch {
    throw new ApiError(response.status, "network_error", "The answer from Quillmere was cut short.");
  }
  try {
    return text ? JSON.parse(text) : null;
  } catch {
    return null;
  }
}

async function request(method, url, body) {
  const response = await send(method, url, body);
  const data = await readJson(response);
  if (!response.ok) throw errorFrom(response, data);
  if (data === null || typeof data !== "object") throw unreadable(response);
  return data;
}

// Large answers are read by a worker (answer_worker.js), so that parsing tens of megabytes
// never holds up the page; where no worker can run, they are read here.
let worker = null;
let workerFailed = false;
let lastId = 0;
const waiting = new Map(); // id -> {resolve, reject}

function answerWorker() {
  if (worker || workerFailed) return worker;
  try {
    worker = new Worker("/static/js/answer_worker.js", { type: "module" });
  } catch {
    workerFailed = true;
    return null;
  }
  // An answer arrives as a head, parts of its large collections and an end, each read in a
  // task of its own.
  worker.addEventListener("message", (event) => {
    const message = event.data;
    const entry = waiting.get(message.id);
    if (!entry) return;
    if (message.kind === "head") entry.answer = message;
    else if (message.kind === "part") addPart(entry.answer.data, message.path, message.items);
    else {
      waiting.delete(message.id);
      entry.resolve(entry.answer);
    }
  });
  worker.addEventListener("error", () => {
    // The worker could not start: what it was asked is asked again on this thread.
    workerFailed = true;
    worker = null;
    for (const entry of waiting.values()) entry.resolve(null);
    waiting.clear();
  });
  return worker;
}

function addPart(data, path, items) {
  const keys = path.split(".");
  const collection = keys.reduce((object, key) => object[key], data);
  if (Array.isArray(collection)) {
    for (const item of items) collection.push(item);
  } else {
    for (const [key, value] of items) collection[key] = value;
  }
}

// As `request`, with the answer read off the main thread; `shape` ("action", "approvals",
// "storage") says where its large collections lie, and "action" keeps only what the page shows
// of a review action's answer (see answer_worker.js).
async function requestOffThread(method, url, body, shape) {
  const reader = answerWorker();
  if (!reader) return request(method, url, body);
  const id = (lastId += 1);
  const answer = await new Promise((resolve) => {
    waiting.set(id, { resolve });
    reader.postMessage({ id, method, url, body, shape });
  });
  if (answer === null) return request(method, url, body);
  const { status, statusText, data, cut } = answer;
  if (status === 0) throw new ApiError(0, "network_error", "Quillmere could not be reached. Is it still running?");
  if (cut) throw new ApiError(status, "network_error", "The answer from Quillmere was cut short.");
  const response = { status, statusText, ok: status >= 200 && status < 300 };
  if (!response.ok) throw errorFrom(response, data);
  if (data === null || typeof data !== "object") throw unreadable(response);
  return data;
}

const unreadable = (response) =>
  new ApiError(response.status, "invalid_response", "Quillmere sent an answer that could not be read.");

// Two error bodies exist: {"error": sentence} and {"error": code, "message": text}.
function errorFrom(response, data) {
  const fallbackCode = CODES_BY_STATUS[response.status] || `http_${response.status}`;
  if (data && typeof data.message === "string") {
    return new ApiError(response.status, String(data.error || fallbackCode), data.message);
  }
  if (data && typeof data.error === "string") return new ApiError(response.status, fallbackCode, data.error);
  const reason = response.statusText ? ` (${response.statusText})` : "";
  return new ApiError(response.status, fallbackCode, `Quillmere answered with status ${response.status}${reason}.`);
}

const scanPath = (scanId) => `/api/scan/${encodeURIComponent(scanId)}`;
const action = (scanId, name, body = {}) => request("POST", `${scanPath(scanId)}/${name}`, body);
const query = (params) => new URLSearchParams(params).toString();

export const getDashboard = () => request("GET", "/api/dashboard");
export const listScans = () => request("GET", "/api/scans");
export const getScan = (scanId) => request("GET", scanPath(scanId));
export const getGroups = (scanId) => request("GET", `${scanPath(scanId)}/groups`);

// The groups of a scan as they arrive: `onBatch(groups)` gets each run of complete groups
// while the answer is still loading, so a scan with tens of thousands of groups shows its
// first ones at once. Resolves when all have arrived.
export async function streamGroups(scanId, onBatch) {
  const response = await send("GET", `${scanPath(scanId)}/groups`);
  if (!response.ok) throw errorFrom(response, await readJson(response));
  const splitter = new ArraySplitter();
  try {
    const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      const items = splitter.push(value);
      if (items.length > 0) onBatch(items.map((text) => JSON.parse(text)));
      // Text that has already arrived is read without a pause; let the page draw in between.
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  } catch (error) {
    if (error instanceof TypeError || error instanceof SyntaxError) throw unreadable(response);
    throw error;
  }
  if (!splitter.complete()) throw unreadable(response);
}

// Cuts the elements of the array held by the single member of a JSON object ({"groups": [...]})
// out of text that arrives in pieces. Tracks nesting and strings, nothing more: each element
// is then read by JSON.parse.
export class ArraySplitter {
  constructor() {
    this.depth = 0;
    this.inString = false;
    this.escaped = false;
    this.pending = ""; // text of the element being read
    this.closed = false;
  }

  push(text) {
    const items = [];
    let start = this.depth >= 3 ? 0 : -1; // where the current element begins in `text`
    for (let i = 0; i < text.length; i += 1) {
      const c = text.charCodeAt(i);
      if (this.inString) {
        if (this.escaped) this.escaped = false;
        else if (c === 92) this.escaped = true; // backslash
        else if (c === 34) this.inString = false; // quote
        continue;
      }
      if (c === 34) this.inString = true;
      else if (c === 123 || c === 91) { // { [
        this.depth += 1;
        if (this.depth === 3) start = i;
      } else if (c === 125 || c === 93) { // } ]
        this.depth -= 1;
        if (this.depth === 2) {
          items.push(this.pending + text.slice(start, i + 1));
          this.pending = "";
          start = -1;
        } else if (this.depth === 0) this.closed = true;
      }
    }
    if (start >= 0) this.pending += text.slice(start);
    return items;
  }

  complete() {
    return this.closed && this.depth === 0 && !this.inString;
  }
}
export const getCleanupCandidates = (scanId) => request("GET", `${scanPath(scanId)}/cleanup-candidates`);
export const getApprovals = (scanId) => requestOffThread("GET", `${scanPath(scanId)}/approvals`, undefined, "approvals");
export const getStorage = (scanId) => requestOffThread("GET", `${scanPath(scanId)}/storage`, undefined, "storage");
// Where the latest figures of a scan lie, by file type and by folder: a few hundred bytes.
export const getOverview = (scanId) => request("GET", `${scanPath(scanId)}/overview`);
// How far the running move, restore or purge of a scan has come; 404 when none runs.
export const getActionProgress = (scanId) => request("GET", `${scanPath(scanId)}/action-progress`);
export const checkFolder = (path) => request("POST", "/api/check-folder", { path });

// `call()`'s answer, or null when this Quillmere does not offer the route (404).
export async function whereOffered(call) {
  try {
    return await call();
  } catch (error) {
    if (error.status === 404) return null;
    throw error;
  }
}

export const startScan = (options) => request("POST", "/api/scan/start", options);
export const getJobStatus = (jobId) => request("GET", `/api/scan/status/${encodeURIComponent(jobId)}`);
export const getJobResult = (jobId) => request("GET", `/api/scan/result/${encodeURIComponent(jobId)}`);

export const approveGroup = (scanId, groupId) => action(scanId, "approve-group", { group_id: groupId });
export const ignoreGroup = (scanId, groupId) => action(scanId, "ignore-group", { group_id: groupId });
export const approveGroups = (scanId, groupIds) => action(scanId, "approve-groups", { group_ids: groupIds });
export const ignoreGroups = (scanId, groupIds) => action(scanId, "ignore-groups", { group_ids: groupIds });
export const approveConfirmed = (scanId) => action(scanId, "approve-confirmed");
// A vault action's answer without the approval state: {counts, move | restore | purge}.
const vaultAction = (scanId, name, body = {}) => requestOffThread("POST", `${scanPath(scanId)}/${name}`, body, "action");
export const moveApproved = (scanId) => vaultAction(scanId, "move-approved");
export const restoreMoved = (scanId) => vaultAction(scanId, "restore");
export const purgeVault = (scanId, phrase) => vaultAction(scanId, "purge-vault", { confirmation_phrase: phrase });

export const getPreview = (scanId, path) => request("GET", `/api/file-preview?${query({ scan_id: scanId, path })}`);
// Not a fetch: the address an <img>, <video>, <audio> or <iframe> loads by itself.
export const previewContentUrl = (scanId, path) => `/api/file-preview/content?${query({ scan_id: scanId, path })}`;

export const selectFolder = () => request("POST", "/api/select-folder");
export const revealInFinder = (scanId, path) => request("POST", "/api/reveal-in-finder", { scan_id: scanId, path });
export const openPrivacySettings = () => request("POST", "/api/open-privacy-settings");
