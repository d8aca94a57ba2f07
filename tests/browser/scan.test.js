import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshot } from "./helpers/browser.js";
import { makeTree } from "./helpers/fixtures.js";
import { needsRoutes, ROUTES, startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("the folder list starts with the default folders and takes typed folders", async () => {
  const app = await startQuillmere();
  const { page, context, problems } = await openPage(browser);
  try {
    const response = await page.goto(app.url + "/scan");
    assert.equal(response.headers()["content-security-policy"],
      "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    const folders = page.getByRole("list", { name: "Folders to scan" });
    const items = folders.getByRole("listitem");
    await items.first().waitFor();
    assert.deepEqual(await items.locator(".path-text").allTextContents(), [`${app.home}/Downloads`, `${app.home}/Desktop`]);

    await page.getByLabel("Folder to add", { exact: true }).fill("  ~/Pictures  ");
    await page.getByLabel("Folder to add", { exact: true }).press("Enter");
    await folders.getByText("~/Pictures", { exact: true }).waitFor();
    await page.getByLabel("Folder to leave out", { exact: true }).fill("~/Pictures/Old");
    await page.getByRole("button", { name: "Add folder to leave out" }).click();
    await page.getByRole("list", { name: "Folders to leave out" }).getByText("~/Pictures/Old").waitFor();

    // Removing keeps the keyboard in the list.
    await page.getByRole("button", { name: `Remove ${app.home}/Downloads` }).click();
    assert.equal(await items.count(), 2);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), `Remove ${app.home}/Desktop`);
    await page.setViewportSize({ width: 360, height: 800 });
    await screenshot(page, "scan-form-narrow");
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
  }
});

test("a scan that fails shows what went wrong", async (t) => {
  const app = await startQuillmere();
  const tree = await makeTree({ "a/x.txt": "x" });
  const { page, context, problems } = await openPage(browser);
  try {
    if (!(await needsRoutes(t, app, ROUTES.scanJobs))) return;
    // The review folder cannot be made inside a file.
    await writeFile(tree.path("not-a-folder"), "");
    await page.goto(app.url + "/scan");
    await page.getByLabel("Folder to add", { exact: true }).fill(tree.path("a"));
    await page.getByLabel("Where to put the review folder").fill(tree.path("not-a-folder"));
    await page.getByRole("button", { name: "Start scan" }).click();
    await page.getByRole("heading", { name: "The scan failed" }).waitFor();
    assert.match(await page.locator("#failed-message").textContent(), /not-a-folder/);
    await screenshot(page, "scan-failed");
    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByRole("button", { name: "Start scan" }).waitFor();
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

test("the folder picker's answer is shown in words", async (t) => {
  const app = await startQuillmere();
  const { page, context, problems } = await openPage(browser);
  try {
    if (!(await needsRoutes(t, app, [["POST", "/api/select-folder"]]))) return;
    await page.goto(app.url + "/scan");
    const answered = page.waitForResponse((response) => response.url().endsWith("/api/select-folder"));
    await page.getByRole("button", { name: "Choose a folder to scan…" }).click();
    const answer = await answered;
    const body = await answer.json();
    if (answer.ok()) {
      await page.getByRole("list", { name: "Folders to scan" }).getByText(body.folder).waitFor();
    } else if (body.message === "No folder was selected.") {
      await page.locator("#picker-note", { hasText: body.message }).waitFor();
    } else {
      await page.getByRole("alert").filter({ hasText: body.message }).waitFor();
    }
    assert.deepEqual(problems.filter((p) => !p.includes("Failed to load resource")), []);
  } finally {
    await context.close();
    await app.stop();
  }
});
