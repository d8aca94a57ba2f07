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

test("names like markup and script are shown as text and nothing runs", async () => {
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
    // The scan page lists a typed folder with a hostile name as text.
    await page.goto(app.url + "/scan");
    await page.getByLabel("Folder to add").fill(tree.path(FOLDER));
    await page.getByRole("button", { name: "Add", exact: true }).click();
    await page.getByRole("list", { name: "Folders to scan" }).getByText(tree.path(FOLDER), { exact: true }).waitFor();
    await screenshot(page, "hostile-scan");

    const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
    await page.goto(app.url + "/");
    await page.getByRole("heading", { name: "Latest scan" }).waitFor();
    await screenshot(page, "hostile-dashboard");

    await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
    const cards = page.locator(".group-card");
    await cards.first().waitFor();
    await page.locator(".group-name", { hasText: IMAGE }).waitFor();
    await page.locator(".group-name", { hasText: TEXT }).waitFor();
    await page.locator(".member-folder", { hasText: tree.path(FOLDER) }).first().waitFor();
    await page.locator("#scan-details summary").click();
    await screenshot(page, "hostile-results");

    const dialog = page.getByRole("dialog");
    await page.getByRole("button", { name: `Preview ${TEXT}` }).first().click();
    await dialog.locator("pre", { hasText: SNIPPET }).waitFor();
    await screenshot(page, "hostile-preview-text");
    await dialog.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: `Preview ${IMAGE}` }).first().click();
    await page.waitForFunction(() => document.querySelector(".preview-image")?.naturalWidth === 16);
    await dialog.getByRole("button", { name: "Close" }).click();

    await page.getByRole("tab", { name: /Cleanup candidates/ }).click();
    await page.locator(".candidate-card .member-name", { hasText: LOCK }).waitFor();
    await screenshot(page, "hostile-cleanup");

    // Nothing of the names became markup: no element came from them and no script ran.
    const injected = await page.evaluate(() =>
      document.querySelectorAll('img[src="x"], img[src="y"], img[src="z"], svg[onload], b[onmouseover], script:not([src])').length);
    assert.equal(injected, 0);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});
