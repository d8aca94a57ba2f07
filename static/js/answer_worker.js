// Reads large JSON answers away from the page's main thread: a move of many thousands of files
// answers with tens of megabytes, which JSON.parse would read in one long task, and copying the
// whole result to the page at once would be another. The page sends {id, method, url, body,
// shape}; the worker answers with messages the page reads one task each:
//   {id, kind: "head", status, statusText, data, cut, parts}: the answer (data null when it was
//     no JSON; status 0 when Quillmere could not be reached) with its large collections empty,
//   {id, kind: "part", path, items}: a slice of the collection at `path` (entries of an array,
//     or [key, value] pairs of an object), in order,
//   {id, kind: "end"}.
// With the shape "action" only what the page shows of a review action's answer is kept: the
// counts and, for each file, its paths and why it was skipped.

const SLICE = 2000; // entries sent in one message

// Where each shape of answer holds its large collections.
const LARGE = {
  action: ["move.moved", "move.skipped", "move.shared", "restore.restored", "restore.skipped", "purge.purged", "purge.skipped"],
  approvals: ["state.groups"],
  storage: ["groups"],
};

const KEPT_FIELDS = {
  moved: ["original_path", "vault_path"],
  restored: ["original_path"],
  purged: ["original_path"],
};

function slimList(key, entries) {
  const fields = KEPT_FIELDS[key];
  if (!fields || !Array.isArray(entries)) return entries;
  return entries.map((entry) => Object.fromEntries(fields.map((field) => [field, entry[field]])));
}

// The answer of a move, restore or purge without the approval state (the page reads that again).
function slimAction(answer) {
  const slim = { counts: answer.counts };
  for (const kind of ["move", "restore", "purge"]) {
    if (!answer[kind]) continue;
    slim[kind] = Object.fromEntries(Object.entries(answer[kind]).map(([key, value]) => [key, slimList(key, value)]));
  }
  return slim;
}

// Takes the large collections out of `data` (leaving them empty) and answers [path, entries].
function takeLarge(data, shape) {
  const taken = [];
  for (const path of LARGE[shape] || []) {
    const keys = path.split(".");
    const holder = keys.slice(0, -1).reduce((object, key) => (object && typeof object === "object" ? object[key] : null), data);
    const last = keys.at(-1);
    const value = holder && typeof holder === "object" ? holder[last] : null;
    if (Array.isArray(value)) {
      holder[last] = [];
      taken.push([path, value]);
    } else if (value && typeof value === "object") {
      holder[last] = {};
      taken.push([path, Object.entries(value)]);
    }
  }
  return taken;
}

self.addEventListener("message", async (event) => {
  const { id, method, url, body, shape } = event.data;
  const options = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  let response;
  let text;
  try {
    response = await fetch(url, options);
    text = await response.text();
  } catch {
    const status = response ? response.status : 0;
    self.postMessage({ id, kind: "head", status, statusText: "", data: null, cut: Boolean(response), parts: [] });
    self.postMessage({ id, kind: "end" });
    return;
  }
  let data = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  const whole = response.ok && data && typeof data === "object";
  if (whole && shape === "action") data = slimAction(data);
  const large = whole ? takeLarge(data, shape) : [];
  self.postMessage({
    id, kind: "head", status: response.status, statusText: response.statusText, data, cut: false,
    parts: large.map(([path, entries]) => path),
  });
  for (const [path, entries] of large) {
    for (let start = 0; start < entries.length; start += SLICE) {
      self.postMessage({ id, kind: "part", path, items: entries.slice(start, start + SLICE) });
    }
  }
  self.postMessage({ id, kind: "end" });
});
