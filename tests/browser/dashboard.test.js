import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, overflowWidth, screenshot } from "./helpers/browser.js";
import { makeTree, pngImage } from "./helpers/fixtures.js";
import { startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("with no scan yet the dashboard and results pages invite a first scan", async () => {
  const app = await startQuillmere();
  const { page, context, problems } = await openPage(browser);
  try {
    await page.goto(app.url + "/");
    await page.getByRole("heading", { name: "No scans yet" }).waitFor();
    assert.equal(await page.title(), "Quillmere Home");
    assert.equal(await page.getByRole("link", { name: "Dashboard" }).getAttribute("aria-current"), "page");
    await screenshot(page, "dashboard-empty");

    await page.getByRole("link", { name: "Start your first scan" }).click();
    await page.waitForURL(/\/scan$/);
    assert.equal(await page.title(), "Quillmere Scan");

    await page.goto(app.url + "/results");
    await page.getByRole("heading", { name: "No scan to review" }).waitFor();
    await screenshot(page, "results-empty");
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
  }
});

test("the dashboard shows the latest scan's figures, its file types and every scan", async () => {
  const app = await startQuillmere();
  const tree = await makeTree({
    "a/holiday.png": pngImage(8, 8, [200, 80, 40]),
    "b/holiday.png": pngImage(8, 8, [200, 80, 40]),
    "a/notes.txt": "the same notes\n",
    "b/notes.txt": "the same notes\n",
    "c/notes copy.txt": "the same notes\n",
    "a/unique.md": "only here\n",
    "a/~$report.docx": "lock",
  });
  const { page, context, problems } = await openPage(browser);
  try {
    await app.api("POST", "/api/scan", { folders: [tree.path("a")] });
    const latest = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;

    await page.goto(app.url + "/dashboard");
    const tiles = page.locator("#latest-tiles");
    await page.getByRole("heading", { name: "Latest scan" }).waitFor();
    const figure = (name) => tiles.locator(".tile", { hasText: name }).locator("dd").textContent();
    assert.equal(await figure("Files scanned"), "6"); // the lock file is a candidate, not a record
    assert.equal(await figure("Duplicate groups"), String(latest.duplicate_group_count));
    assert.equal(await figure("Cleanup candidates"), "1");
    assert.match(await figure("Vault estimate"), /^\d+(\.\d)? (B|KB)$/);

    const bars = page.getByRole("list", { name: "Most frequent file types" }).getByRole("listitem");
    assert.equal(await bars.count(), 3); // txt, png, md
    assert.match(await bars.first().textContent(), /\.txt\s*3 files/);

    const scans = page.locator("#scan-list > li");
    assert.equal(await scans.count(), 2);
    await screenshot(page, "dashboard");

    await page.setViewportSize({ width: 360, height: 800 });
    assert.equal(await overflowWidth(page), 0);
    await screenshot(page, "dashboard-narrow");

    await page.getByRole("link", { name: "Review results" }).click();
    await page.waitForURL(new RegExp(`/results\\?scan_id=${latest.scan_id}$`));
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

test("the dashboard follows a dark colour scheme", async () => {
  const app = await startQuillmere();
  const tree = await makeTree({ "a/x.txt": "same", "b/x.txt": "same" });
  const { page, context, problems } = await openPage(browser, { colorScheme: "dark" });
  try {
    await app.api("POST", "/api/scan", { folders: [tree.root] });
    await page.goto(app.url + "/");
    await page.getByRole("heading", { name: "Latest scan" }).waitFor();
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, "rgb(14, 17, 22)");
    await screenshot(page, "dashboard-dark");
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});
