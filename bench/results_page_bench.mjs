// How quickly the results page shows a scan with many duplicate groups, in the real browser
// against the real server. Usage: node bench/results_page_bench.mjs [groups, default 20000]
// Prints when the first group cards were drawn and when every group had arrived, as the page
// itself measures them (since the start of navigation); the load of the machine shows in both.
import { mkdir, writeFile } from "node:fs/promises";
import path from "node:path";
import { launchBrowser, openPage } from "../tests/browser/helpers/browser.js";
import { makeTree } from "../tests/browser/helpers/fixtures.js";
import { startQuillmere } from "../tests/browser/helpers/quillmere.js";

const groups = Number(process.argv[2] || 20000);
const tree = await makeTree({});
// Group n: two files holding n as eight digits: all the same size, equal only in pairs.
for (let n = 0; n < groups; n += 1) {
  const folder = String(Math.floor(n / 1000)).padStart(3, "0");
  for (const side of ["left", "right"]) {
    const file = path.join(tree.root, side, folder, `file-${n}.txt`);
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, String(n).padStart(8, "0"));
  }
}
const app = await startQuillmere();
const browser = await launchBrowser();
try {
  let started = Date.now();
  const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
  console.log(`scan of ${scan.total_files} files: ${Date.now() - started} ms, ${scan.duplicate_group_count} groups`);
  const { page } = await openPage(browser);
  for (let run = 1; run <= 3; run += 1) {
    started = Date.now();
    await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
    await page.locator(".group-card").first().waitFor({ timeout: 120000 });
    const first = Date.now() - started;
    await page.locator("#groups-status", { hasText: "Showing 1–25 of" }).waitFor({ timeout: 120000 });
    // The page's own marks: milliseconds since the navigation started, free of the driver's delays.
    const [drawn, loaded] = await page.evaluate(() =>
      ["quillmere:first-groups", "quillmere:all-groups"].map((name) => performance.getEntriesByName(name)[0].startTime));
    console.log(`run ${run}: first groups drawn at ${Math.round(drawn)} ms, all ${groups} at ${Math.round(loaded)} ms ` +
      `(seen by the driver after ${first} ms)`);
  }
} finally {
  await browser.close();
  await app.stop();
  await tree.remove();
}
