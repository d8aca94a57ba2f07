// A move of many files in the browser: the review bar says how far it has come while it runs,
// the outcome shows its first lines with the rest a page at a time, and a move that fails
// says why.
import assert from "node:assert/strict";
import { rename } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshot } from "./helpers/browser.js";
import { makeTree } from "./helpers/fixtures.js";
import { serverOffers, startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// `pairs` confirmed groups of two files each, the copies in "b/".
const pairTree = (pairs) => makeTree(Object.fromEntries(Array.from({ length: pairs }, (_, n) => {
  const content = `file number ${n}\n`.repeat(1 + (n % 7));
  const name = `file-${String(n).padStart(5, "0")}.txt`;
  return [[`a/${name}`, content], [`b/${name}`, content]];
}).flat()));

// Runs `body` on the results page of a scan of `pairs` groups, every one approved.
async function withApprovedScan(pairs, body) {
  const app = await startQuillmere();
  const tree = await pairTree(pairs);
  const { page, context, problems } = await openPage(browser);
  try {
    const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
    await app.api("POST", `/api/scan/${scan.scan_id}/approve-confirmed`, {});
    await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
    await page.locator("#groups-status", { hasText: /^Showing 1–/ }).waitFor();
    await page.locator("#move-approved:not(:disabled)").waitFor();
    await body({ app, tree, page, problems, scan });
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
}

test("the outcome of a large move shows its first lines and pages through the rest", async () => {
  const pairs = 230;
  await withApprovedScan(pairs, async ({ page, problems }) => {
    await page.getByRole("button", { name: "Move approved…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: `Move ${pairs} files` }).click();
    const outcome = page.locator("#outcome");
    await outcome.getByRole("heading", { name: `${pairs} files moved` }).waitFor();
    const lines = outcome.locator("#outcome-done > li");
    assert.equal(await lines.count(), 50);
    const more = outcome.locator("#outcome-done-more");
    assert.equal(await more.locator(".outcome-range").textContent(), `The first 50 of ${pairs} files`);
    await screenshot(page, "move-outcome-first-lines");

    const sources = () => lines.evaluateAll((items) => items.map((item) => item.querySelector("code").textContent));
    await more.getByRole("button", { name: `Show all ${pairs} files` }).click();
    assert.equal(await lines.count(), 200);
    const seen = await sources();
    assert.equal(await more.locator(".outcome-range").textContent(), `1–200 of ${pairs} files`);
    assert.equal(await more.getByRole("button", { name: "Previous" }).isDisabled(), true);
    await more.getByRole("button", { name: "Next" }).click();
    assert.equal(await more.locator(".outcome-range").textContent(), `201–${pairs} of ${pairs} files`);
    assert.equal(await lines.count(), pairs - 200);
    assert.equal(await more.getByRole("button", { name: "Next" }).isDisabled(), true);
    // Every moved file appears once across the pages.
    seen.push(...(await sources()));
    assert.equal(new Set(seen.map((source) => path.basename(source))).size, pairs);
    assert.equal(await outcome.locator("#outcome-skipped-more").isHidden(), true);
    assert.deepEqual(problems, []);
  });
});

// Thousands of files make the move last long enough for several progress answers; the page
// asks as soon as the move starts, and every text the line showed is kept.
test("a running move says how many files it has moved", { skip: !serverOffers("/action-progress") && "this server reports no progress" }, async () => {
  const pairs = 3000;
  await withApprovedScan(pairs, async ({ page, problems }) => {
    await page.evaluate(() => {
      window.progressTexts = [];
      new MutationObserver(() => window.progressTexts.push(document.getElementById("action-progress").textContent))
        .observe(document.getElementById("action-progress"), { childList: true, characterData: true, subtree: true });
    });
    await page.getByRole("button", { name: "Move approved…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Move 3,000 files" }).click();
    await page.locator("#action-progress", { hasText: /^Moving [\d,]+ of 3,000 files…$/ }).waitFor({ timeout: 60000 });
    await screenshot(page, "move-progress");
    await page.locator("#outcome").getByRole("heading", { name: "3,000 files moved" }).waitFor({ timeout: 120000 });
    assert.equal(await page.locator("#action-progress").isHidden(), true);
    const counts = (await page.evaluate(() => window.progressTexts))
      .map((text) => /^Moving ([\d,]+) of/.exec(text)).filter(Boolean).map((match) => Number(match[1].replaceAll(",", "")));
    assert.ok(counts.length > 0);
    assert.deepEqual(counts, [...counts].sort((a, b) => a - b), "the count never goes back");
    assert.ok(counts.every((done) => done <= pairs));
    assert.deepEqual(problems, []);
  });
});

test("a move that fails says why, whether the server refuses it or is gone", async () => {
  await withApprovedScan(2, async ({ app, tree, page, problems, scan }) => {
    const alert = page.locator("#action-error");
    const report = path.join(scan.review_folder, "01_Reports", "quillmere_report.json");
    await rename(report, `${report}.away`);
    await page.getByRole("button", { name: "Move approved…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Move 2 files" }).click();
    await alert.filter({ hasText: `Moving failed: Quillmere report not found: ${report}` }).waitFor();
    assert.equal(await page.locator("#outcome").isHidden(), true);
    assert.equal(await page.locator("#action-progress").isHidden(), true);
    assert.equal(tree.exists("b/file-00000.txt") && tree.exists("b/file-00001.txt"), true);

    await rename(`${report}.away`, report);
    await app.stop();
    await page.getByRole("button", { name: "Move approved…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Move 2 files" }).click();
    await alert.filter({ hasText: "Moving failed: Quillmere could not be reached. Is it still running?" }).waitFor();
    const refused = /Failed to load resource: .*(status of 500|ERR_CONNECTION_REFUSED)/;
    assert.deepEqual(problems.filter((problem) => !refused.test(problem)), []);
  });
});
