// Reads large JSON answers away from the page's main thread: a move of many thousands of files
// answers with tens of megabytes, which JSON.parse would read in one long task. The page sends
// {id, method, url, body, shape}; the worker answers {id, status, statusText, data}, status 0
// when Quillmere could not be reached and data null when the answer was no JSON. With the
// shape "action" it keeps of a review action's answer only what the page shows: the counts
// and, for each file, its paths and why it was skipped.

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
    self.postMessage({ id, status: response ? response.status : 0, statusText: "", data: null, cut: Boolean(response) });
    return;
  }
  let data = null;
  try {
    data = text ? JSON.parse(text) : null;
  } catch {
    data = null;
  }
  if (response.ok && shape === "action" && data && typeof data === "object") data = slimAction(data);
  self.postMessage({ id, status: response.status, statusText: response.statusText, data, cut: false });
});
