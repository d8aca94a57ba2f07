// How quickly the results page shows a scan with many duplicate groups, and how quickly it
// redraws the first page when the order, the file type or the folder changes, in the real
// browser against the real server. Usage: node bench/results_page_bench.mjs [groups, default 20000]
// Prints when the first group cards were drawn and when every group had arrived, then the time
// from each change to the frame after the redraw, as the page itself measures them; the load
// of the machine shows in all of them, so its load average is printed beside them. On the
// server's side it times the overview answer the dashboard draws from and counts the bytes of
// the groups answer with and without gzip. For the dashboard and the results page it also
// prints the bytes each load transferred and the longest main-thread task (a PerformanceObserver
// for long tasks), and last it moves one duplicate of every group from the results page: how
// long the move took, what the progress line said, how fast the progress answer came meanwhile,
// and the longest task while it ran and while the page read its figures again.
import { mkdir, writeFile } from "node:fs/promises";
import http from "node:http";
import { loadavg } from "node:os";
import path from "node:path";
import { launchBrowser, openPage } from "../tests/browser/helpers/browser.js";
import { makeTree } from "../tests/browser/helpers/fixtures.js";
import { startQuillmere } from "../tests/browser/helpers/quillmere.js";

const groups = Number(process.argv[2] || 20000);
const EXTENSIONS = ["jpg", "mp4", "mp3", "pdf", "zip", "dat", "png", "txt"];
const load = () => loadavg().map((value) => value.toFixed(2)).join(" ");

// Group n: two files holding n, padded to one of 64 sizes, so groups differ in size and are
// equal only in pairs; eight kinds of file, a hundred folders a side.
async function writeGroups(root) {
  const files = [];
  for (let n = 0; n < groups; n += 1) {
    const folder = String(Math.floor(n / 1000)).padStart(3, "0");
    const content = String(n).padStart(8 + (n % 64), "0");
    for (const side of ["left", "right"]) {
      files.push([path.join(root, side, folder, `file-${n}.${EXTENSIONS[n % EXTENSIONS.length]}`), content]);
    }
  }
  const folders = new Set(files.map(([file]) => path.dirname(file)));
  for (const folder of folders) await mkdir(folder, { recursive: true });
  for (let start = 0; start < files.length; start += 256) {
    await Promise.all(files.slice(start, start + 256).map(([file, content]) => writeFile(file, content)));
  }
}

// Every page of `page` keeps its long tasks (over 50 ms) in window.quillmereLongTasks.
async function watchLongTasks(page) {
  await page.addInitScript(() => {
    window.quillmereLongTasks = [];
    new PerformanceObserver((list) => {
      for (const entry of list.getEntries()) window.quillmereLongTasks.push(Math.round(entry.duration));
    }).observe({ type: "longtask", buffered: true });
  });
}

// The longest task so far (0 when none was long) and how many there were; `reset` starts afresh.
const longTasks = (page, reset = false) => page.evaluate((again) => {
  const tasks = window.quillmereLongTasks;
  const answer = { longest: Math.max(0, ...tasks), count: tasks.length };
  if (again) window.quillmereLongTasks = [];
  return answer;
}, reset);
const taskText = ({ longest, count }) => `longest task ${longest} ms (${count} over 50 ms)`;

// Bytes as they crossed the wire (compressed where the answer was), the page's own requests and
// those of its worker; `take()` answers the bytes since the last call.
async function countBytes(page) {
  let bytes = 0;
  const pending = new Set();
  page.on("requestfinished", (request) => {
    const sizing = request.sizes().then((sizes) => (bytes += sizes.responseHeadersSize + sizes.responseBodySize), () => {});
    pending.add(sizing);
    sizing.finally(() => pending.delete(sizing));
  });
  return {
    async take() {
      await Promise.all(pending);
      const taken = bytes;
      bytes = 0;
      return taken;
    },
  };
}
const megabytes = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;

async function timeDashboard(page, network) {
  await network.take();
  await page.goto(`${app.url}/`);
  await page.waitForFunction(() => performance.getEntriesByName("quillmere:bars").length > 0, null, { timeout: 300000 });
  await page.waitForLoadState("networkidle");
  const bars = await page.evaluate(() => performance.getEntriesByName("quillmere:bars")[0].startTime);
  console.log(`dashboard: bars drawn at ${Math.round(bars)} ms, ${megabytes(await network.take())} transferred, ` +
    `${taskText(await longTasks(page))} (load average ${load()})`);
}

// Approves every group, then moves their duplicates from the results page as a user would.
async function timeMove(page, scan, network) {
  await app.api("POST", `/api/scan/${scan.scan_id}/approve-confirmed`, {});
  await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
  await page.waitForFunction(() => performance.getEntriesByName("quillmere:all-groups").length > 0, null, { timeout: 300000 });
  await page.locator(".folder-choice").nth(1).waitFor({ timeout: 300000 });
  await page.locator("#move-approved:not(:disabled)").waitFor({ timeout: 300000 });
  await page.evaluate(() => {
    const line = document.getElementById("action-progress");
    window.progressTexts = [];
    new MutationObserver(() => window.progressTexts.push(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
  await longTasks(page, true);
  await network.take();
  await page.getByRole("button", { name: "Move approved…" }).click();
  const started = Date.now();
  await page.locator("#move-dialog").getByRole("button", { name: /^Move / }).click();
  let finished = false;
  const polling = pollProgress(scan, () => finished);
  await page.locator("#outcome-title").waitFor({ timeout: 3600000 });
  const moved = Date.now() - started;
  finished = true;
  console.log(`  ${await polling}`);
  const during = await longTasks(page, true);
  await page.waitForFunction(() => performance.getEntriesByName("quillmere:figures-read").length > 0, null, { timeout: 600000 });
  const texts = await page.evaluate(() => window.progressTexts.filter((text) => / of /.test(text)));
  console.log(`move: "${await page.locator("#outcome-title").textContent()}" after ${moved} ms; ` +
    `${texts.length} progress lines (last: "${texts.at(-1) || "none"}"); ${taskText(during)} while it ran; ` +
    `${taskText(await longTasks(page))} while the figures were read again; ` +
    `${megabytes(await network.take())} transferred; ${await page.locator("#outcome-done > li").count()} lines drawn ` +
    `(load average ${load()})`);
}

// Makes one change and answers the page's own measure of it, in milliseconds.
async function timeChange(page, change) {
  const before = await page.evaluate(() => performance.getEntriesByName("quillmere:redraw").length);
  await change();
  await page.waitForFunction((count) => performance.getEntriesByName("quillmere:redraw").length > count, before);
  return page.evaluate(() => performance.getEntriesByName("quillmere:redraw").at(-1).duration);
}

async function timeChanges(page) {
  const sort = page.getByLabel("Sort groups");
  const type = page.getByLabel("File type");
  const folders = page.locator(".folder-choice");
  const changes = [
    ["sort: Report order", () => sort.selectOption({ label: "Report order" })],
    ["sort: Most copies first", () => sort.selectOption({ label: "Most copies first" })],
    ["sort: Name", () => sort.selectOption({ label: "Name" })],
    ["sort: Most space first", () => sort.selectOption({ label: "Most space first" })],
    ["sort: Name (again)", () => sort.selectOption({ label: "Name" })],
    ["type: Images", () => type.selectOption({ label: "Images" })],
    ["type: Audio", () => type.selectOption({ label: "Audio" })],
    ["type: All", () => type.selectOption({ label: "All" })],
    ["folder: the largest", () => folders.nth(1).click()],
    ["folder: All folders", () => folders.first().click()],
  ];
  const times = [];
  for (const [name, change] of changes) {
    const ms = await timeChange(page, change);
    times.push(ms);
    console.log(`  ${name}: first page redrawn in ${Math.round(ms)} ms`);
  }
  times.sort((a, b) => a - b);
  console.log(`  median ${Math.round(times[times.length >> 1])} ms, slowest ${Math.round(times.at(-1))} ms (load average ${load()})`);
}

// One GET with the raw bytes counted as they arrive (fetch would inflate them unseen).
function rawGet(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const started = performance.now();
    http.get(url, { headers }, (response) => {
      let bytes = 0;
      response.on("data", (chunk) => (bytes += chunk.length));
      response.on("end", () => resolve({ status: response.statusCode, bytes, ms: performance.now() - started,
        encoding: response.headers["content-encoding"] || "none" }));
      response.on("error", reject);
    }).on("error", reject);
  });
}

const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const mb = (bytes) => `${(bytes / 1e6).toFixed(1)} MB`;

// The server's side: the dashboard's overview answer (computed, then kept) and the groups
// answer with and without gzip.
async function serverFigures(scan) {
  console.log(`server answers (load average ${load()}):`);
  for (const run of ["computed", "kept"]) {
    const overview = await rawGet(`${app.url}/api/scan/${scan.scan_id}/overview`);
    console.log(`  overview (${run}): ${Math.round(overview.ms)} ms, ${overview.bytes} bytes`);
  }
  for (const headers of [{}, { "Accept-Encoding": "gzip" }]) {
    const answer = await rawGet(`${app.url}/api/scan/${scan.scan_id}/groups`, headers);
    console.log(`  groups, ${answer.encoding === "gzip" ? "gzip" : "plain"}: ${mb(answer.bytes)} in ${Math.round(answer.ms)} ms`);
  }
}

// Asks how far the running action got every 250 ms until `finished()`, timing each answer.
async function pollProgress(scan, finished) {
  const polls = [];
  let last = null;
  while (!finished()) {
    const before = performance.now();
    const response = await fetch(`${app.url}/api/scan/${scan.scan_id}/action-progress`);
    polls.push(performance.now() - before);
    if (response.ok) last = await response.json();
    else await response.arrayBuffer();
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
  return `progress answered ${polls.length} times, median ${polls.length ? median(polls).toFixed(1) : "-"} ms, ` +
    `slowest ${polls.length ? Math.max(...polls).toFixed(1) : "-"} ms, last seen ${last ? `${last.done} of ${last.total}` : "none"}`;
}

const tree = await makeTree({});
let started = Date.now();
await writeGroups(tree.root);
console.log(`wrote ${groups * 2} files in ${Date.now() - started} ms`);
const app = await startQuillmere();
const browser = await launchBrowser();
try {
  started = Date.now();
  const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
  console.log(`scan of ${scan.total_files} files: ${Date.now() - started} ms, ${scan.duplicate_group_count} groups`);
  await serverFigures(scan);
  const { page } = await openPage(browser);
  await watchLongTasks(page);
  const network = await countBytes(page);
  for (let run = 1; run <= 2; run += 1) await timeDashboard(page, network);
  for (let run = 1; run <= 3; run += 1) {
    started = Date.now();
    await network.take();
    await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
    await page.locator(".group-card").first().waitFor({ timeout: 120000 });
    const first = Date.now() - started;
    await page.locator("#groups-status", { hasText: "Showing 1–25 of" }).waitFor({ timeout: 120000 });
    await page.waitForFunction(() => performance.getEntriesByName("quillmere:all-groups").length > 0, null, { timeout: 120000 });
    // The page's own marks: milliseconds since the navigation started, free of the driver's delays.
    const [drawn, loaded] = await page.evaluate(() =>
      ["quillmere:first-groups", "quillmere:all-groups"].map((name) => performance.getEntriesByName(name)[0].startTime));
    console.log(`run ${run}: first groups drawn at ${Math.round(drawn)} ms, all ${groups} at ${Math.round(loaded)} ms ` +
      `(seen by the driver after ${first} ms; load average ${load()})`);
    await page.locator(".folder-choice").nth(1).waitFor({ timeout: 120000 });
    await page.waitForLoadState("networkidle");
    console.log(`  ${megabytes(await network.take())} transferred, ${taskText(await longTasks(page))}`);
    await timeChanges(page);
  }
  await timeMove(page, scan, network);
} finally {
  await browser.close();
  await app.stop();
  await tree.remove();
}
