// A group joined through a file the scan could not read: the page marks the member whose content
// is known to differ from the Actual, the move leaves it, and a purge that keeps a file whose
// Actual does not hold its content says so in words.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { chmod, chown, readFile } from "node:fs/promises";
import { launchBrowser, openPage, screenshot } from "./helpers/browser.js";
import { listFiles, makeTree, reviewFolders, vaultOf } from "./helpers/fixtures.js";
import { NOBODY, startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("a member known to differ is marked and stays, and a purge that keeps a file says why", async () => {
  // The server runs as nobody, so that a file of mode 000 is closed to its scan.
  const app = await startQuillmere({ unprivileged: true });
  const tree = await makeTree({
    "Pictures/photo.jpg": "holiday photo, the beach",
    "Pictures/photo (1).jpg": "holiday photo, the hills",
    "Pictures/photo copy.jpg": "holiday photo, a harbour",
  });
  const { page, context, problems } = await openPage(browser);
  try {
    if (process.getuid() === 0) {
      for (const folder of ["", "Pictures", "Pictures/photo.jpg", "Pictures/photo (1).jpg", "Pictures/photo copy.jpg"]) {
        await chown(tree.path(folder), NOBODY, NOBODY);
      }
    }
    await chmod(tree.path("Pictures/photo copy.jpg"), 0o000);
    const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
    assert.equal(scan.duplicate_group_count, 1);
    await chmod(tree.path("Pictures/photo copy.jpg"), 0o644); // readable again after the scan

    await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
    const card = page.locator(".group-card").first();
    await card.waitFor();
    const differing = card.locator('.member[data-differs="true"]');
    assert.equal(await differing.count(), 1);
    assert.equal(await differing.locator(".member-name").textContent(), "photo (1).jpg");
    assert.equal(await differing.locator(".role").textContent(), "Differs");
    await differing.getByText("Its content differs from the Actual's, so it is not a copy and will not be moved.").waitFor();
    await screenshot(page, "results-member-differs");

    await card.getByRole("button", { name: /^Approve / }).click();
    await page.locator("#count-approved", { hasText: "1 group · 2 files" }).waitFor();
    await page.getByRole("button", { name: "Move approved…" }).click();
    // The member that differs stays, so the dialog counts only the copy.
    await page.getByRole("dialog").getByRole("button", { name: "Move 1 file" }).click();
    const outcome = page.locator("#outcome");
    await outcome.getByRole("heading", { name: "1 file moved, 1 skipped" }).waitFor();
    await outcome.getByText(`${tree.path("Pictures/photo (1).jpg")} — content differs from the Actual`).waitFor();
    assert.equal(await readFile(tree.path("Pictures/photo (1).jpg"), "utf8"), "holiday photo, the hills");

    // The moved file's bytes, read now, are not the Actual's: the purge keeps it and says why.
    await page.getByRole("button", { name: "Empty vault…" }).click();
    await page.getByRole("dialog").getByLabel(/to confirm/).fill("VCLOLDZLA NLNPI");
    await page.getByRole("dialog").getByRole("button", { name: "Delete permanently" }).click();
    await outcome.getByRole("heading", { name: "0 files purged, 1 skipped" }).waitFor();
    await outcome.getByText(
      `${tree.path("Pictures/photo copy.jpg")} — the copy that was kept (the Actual) has changed or is gone since the ` +
        "scan, so this file may be the last copy: it stays in the vault. Restore it to put it back in its folder.",
    ).waitFor();
    await screenshot(page, "results-purge-kept");
    const [reviewFolder] = await reviewFolders(app.home);
    assert.equal((await listFiles(vaultOf(reviewFolder))).length, 1);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});
