import assert from "node:assert/strict";
import { link } from "node:fs/promises";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshot } from "./helpers/browser.js";
import { makeTree } from "./helpers/fixtures.js";
import { startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("a hard link says it frees no space, beside the honest figure, and can still be approved", async () => {
  const app = await startQuillmere();
  const photo = "p".repeat(204_800);
  const tree = await makeTree({ "photos/beach.jpg": photo, "notes/plan.txt": "n".repeat(51_200), "backup/plan.txt": "n".repeat(51_200) });
  await link(tree.path("photos/beach.jpg"), tree.path("photos/beach link.jpg"));
  const { page, context, problems } = await openPage(browser);
  try {
    // Every figure that promises space counts what a purge frees: the link frees nothing.
    await page.goto(app.url + "/scan");
    for (const folder of [`${app.home}/Downloads`, `${app.home}/Desktop`]) {
      await page.getByRole("button", { name: `Remove ${folder}` }).click();
    }
    await page.getByLabel("Folder to add", { exact: true }).fill(tree.root);
    await page.getByRole("button", { name: "Start scan" }).click();
    await page.locator("#done-summary", { hasText: "4 files scanned, 2 duplicate groups found, 50.0 KB to get back." }).waitFor();

    await page.goto(app.url + "/");
    await page.locator("#space-line", { hasText: "250.0 KB in duplicates · 50.0 KB to get back" }).waitFor();
    await page.locator("#scan-list .scan-figures", { hasText: /· 50\.0 KB to get back$/ }).waitFor();
    // The vault estimate keeps the full size, and says what it counts.
    const estimate = page.locator(".tile", { hasText: "Vault estimate" });
    assert.equal(await estimate.locator("dd").textContent(), "250.0 KB");
    assert.match(await estimate.getAttribute("title"), /^What would move to the vault/);

    await page.goto(app.url + "/results");
    await page.locator("#space-line", { hasText: "250.0 KB in duplicates · 50.0 KB to get back" }).waitFor();
    const card = page.locator(".group-card", { hasText: "beach" });
    await card.locator(".group-space", { hasText: "hard link of the Actual: moving it frees no space" }).waitFor();
    assert.match(await card.locator(".group-facts").textContent(), /200\.0 KB in duplicates · 0 B to get back$/);
    const other = page.locator(".group-card", { hasText: "plan.txt" });
    assert.equal(await other.locator(".group-space").isHidden(), true);
    await screenshot(page, "results-hard-link");

    await card.getByRole("button", { name: /^Approve beach/ }).click();
    await card.locator(".status", { hasText: "Approved" }).waitFor();

    // The move goes ahead and says that the disk got no emptier.
    await page.getByRole("button", { name: "Move approved…" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("1 file (200.0 KB, 0 B to get back) from 1 approved group").waitFor();
    assert.match(await dialog.locator("#move-sharing").textContent(), /^beach( link)?\.jpg is a hard link and frees no space\.$/);
    await screenshot(page, "move-dialog-hard-link");
    await dialog.getByRole("button", { name: "Move 1 file" }).click();
    const outcome = page.locator("#outcome");
    await outcome.getByRole("heading", { name: "1 file moved" }).waitFor();
    await outcome.getByText("— hard link of the Actual: no space was freed").waitFor();
    await screenshot(page, "results-hard-link-moved");
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});
