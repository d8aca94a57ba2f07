import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, overflowWidth, screenshot } from "./helpers/browser.js";
import { makeTree, pngImage } from "./helpers/fixtures.js";
import { serverOffers, startQuillmere } from "./helpers/quillmere.js";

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

test("the dashboard draws the space to get back by file type and by folder, and each bar opens those groups", async () => {
  const app = await startQuillmere();
  const kilobytes = (n, letter) => letter.repeat(n * 1024);
  const tree = await makeTree({
    "Photos/2023/beach.jpg": kilobytes(300, "b"), "Backup/Photos/beach.jpg": kilobytes(300, "b"),
    "Downloads/song.mp3": kilobytes(90, "s"), "Music/song.mp3": kilobytes(90, "s"),
    "Docs/report.pdf": kilobytes(50, "r"), "Backup/Docs/report.pdf": kilobytes(50, "r"),
  });
  const { page, context, problems } = await openPage(browser, { colorScheme: "dark" });
  const bars = (name) => page.getByRole("list", { name }).getByRole("listitem").evaluateAll((items) =>
    items.map((item) => `${item.querySelector(".bar-label").textContent} ${item.querySelector(".bar-value").textContent}`));
  const groupsAsked = [];
  page.on("request", (request) => {
    if (new URL(request.url()).pathname.endsWith("/groups")) groupsAsked.push(request.url());
  });
  try {
    await app.api("POST", "/api/scan", { folders: [tree.root] });
    await page.goto(app.url + "/");
    await page.getByRole("list", { name: "Space to get back by folder" }).getByRole("listitem").first().waitFor();
    // The bars come from the scan's small overview, never from the whole list of groups.
    if (serverOffers("/overview")) assert.deepEqual(groupsAsked, []);
    assert.deepEqual(await bars("Space to get back by file type"),
      ["Images 300.0 KB", "Audio 90.0 KB", "Documents 50.0 KB"]);
    const root = path.basename(tree.root);
    assert.deepEqual(await bars("Space to get back by folder"), [
      `${root}/Backup 350.0 KB · 2 groups`, "Backup/Photos 300.0 KB · 1 group",
      `${root}/Music 90.0 KB · 1 group`, "Backup/Docs 50.0 KB · 1 group",
    ]);
    await screenshot(page, "dashboard-space-dark");
    await page.setViewportSize({ width: 360, height: 800 });
    assert.equal(await overflowWidth(page), 0);
    await screenshot(page, "dashboard-space-narrow-dark");
    await page.emulateMedia({ colorScheme: "light" });
    await screenshot(page, "dashboard-space-narrow");

    await page.getByRole("link", { name: `${root}/Backup` }).click();
    await page.locator(".group-card").first().waitFor();
    await page.locator(".folder-choice[aria-pressed='true']", { hasText: tree.path("Backup") }).waitFor();
    assert.deepEqual(await page.locator(".group-card .group-name").allTextContents(), ["beach.jpg", "report.pdf"]);
    await page.goBack();
    await page.getByRole("link", { name: "Audio" }).click();
    await page.locator(".group-card").first().waitFor();
    assert.equal(await page.getByLabel("File type").inputValue(), "audio");
    assert.deepEqual(await page.locator(".group-card .group-name").allTextContents(), ["song.mp3"]);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});
