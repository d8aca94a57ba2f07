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
    const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
    assert.equal(scan.duplicate_group_count, 2);

    await page.goto(app.url + "/");
    await page.locator("#space-line", { hasText: "250.0 KB in duplicates · 50.0 KB to get back" }).waitFor();

    await page.goto(app.url + "/results");
    await page.locator("#space-line", { hasText: "250.0 KB in duplicates · 50.0 KB to get back" }).waitFor();
    const card = page.locator(".group-card", { hasText: "beach" });
    await card.locator(".group-space", { hasText: "hard link of the Actual: moving it frees no space" }).waitFor();
    assert.match(await card.locator(".group-facts").textContent(), /200\.0 KB to recover · 0 B to get back$/);
    const other = page.locator(".group-card", { hasText: "plan.txt" });
    assert.equal(await other.locator(".group-space").isHidden(), true);
    await screenshot(page, "results-hard-link");

    await card.getByRole("button", { name: /^Approve beach/ }).click();
    await card.locator(".status", { hasText: "Approved" }).waitFor();

    // The move goes ahead and says that the disk got no emptier.
    await page.getByRole("button", { name: "Move approved…" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Move 1 file" }).click();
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
