// File and folder names written like markup and script are shown as text on every page and
// never run.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshot } from "./helpers/browser.js";
import { makeTree, pngImage } from "./helpers/fixtures.js";
import { startQuillmere } from "./helpers/quillmere.js";

const IMAGE = "<img src=x onerror=alert(1)>.png";
const TEXT = '"><svg onload=alert(2)>.txt';
const FOLDER = "<b onmouseover=alert(3)>dir";
const LOCK = "~$<img src=y onerror=alert(4)>.docx";
const SNIPPET = "<script>alert(5)</script><img src=z onerror=alert(6)>";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("a typed folder name like markup is listed as text on the scan page", async () => {
  const app = await startQuillmere();
  const folder = `/tmp/${FOLDER}/<script>alert(7)<\/script>`;
  const { page, context, problems } = await openPage(browser);
  try {
    await page.goto(app.url + "/scan");
    await page.getByLabel("Folder to add", { exact: true }).fill(folder);
    await page.getByRole("button", { name: "Add folder to scan" }).click();
    await page.getByRole("list", { name: "Folders to scan" }).getByText(folder, { exact: true }).waitFor();
    await page.getByRole("button", { name: `Remove ${folder}` }).waitFor();
    await screenshot(page, "hostile-scan");
    assert.equal(await injectedElements(page), 0);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
  }
});

test("file and folder names like markup are shown as text on every page and nothing runs", async () => {
  const app = await startQuillmere();
  const picture = pngImage(16, 16, [240, 200, 20]);
  const tree = await makeTree({
    [`one/${IMAGE}`]: picture,
    [`${FOLDER}/${IMAGE}`]: picture,
    [`one/${TEXT}`]: SNIPPET,
    [`${FOLDER}/${TEXT}`]: SNIPPET,
    [`one/${LOCK}`]: "lock",
  });
  const { page, context, problems } = await openPage(browser);
  try {
    const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
    await page.goto(app.url + "/");
    await page.getByRole("heading", { name: "Latest scan" }).waitFor();
    await screenshot(page, "hostile-dashboard");

    await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
    await page.locator(".group-name", { hasText: IMAGE }).waitFor();
    await page.locator(".group-name", { hasText: TEXT }).waitFor();
    await page.locator(".member-folder", { hasText: tree.path(FOLDER) }).first().waitFor();
    await page.locator("#scan-details summary").click();
    await screenshot(page, "hostile-results");

    const dialog = page.getByRole("dialog");
    await page.getByRole("button", { name: `Preview Actual ${TEXT}` }).first().click();
    await dialog.locator("pre", { hasText: SNIPPET }).waitFor();
    await screenshot(page, "hostile-preview-text");
    await dialog.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: `Preview Actual ${IMAGE}` }).first().click();
    await page.waitForFunction(() => document.querySelector(".preview-image")?.naturalWidth === 16);
    await dialog.getByRole("button", { name: "Close" }).click();

    await page.getByRole("tab", { name: /Cleanup candidates/ }).click();
    await page.locator(".candidate-card .member-name", { hasText: LOCK }).waitFor();
    await screenshot(page, "hostile-cleanup");
    assert.equal(await injectedElements(page), 0);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

// Elements that could only have come from a name read as markup.
function injectedElements(page) {
  return page.evaluate(() =>
    document.querySelectorAll('img[src="x"], img[src="y"], img[src="z"], svg[onload], b[onmouseover], script:not([src])').length);
}
