// The whole review journey in the browser, checked on the page and on the disk: scan, watch
// progress, open the results, preview, approve, move, restore, move again, purge. Each step is
// a subtest; a step whose routes are not built yet is skipped with their names, and so is
// every step after it.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshot } from "./helpers/browser.js";
import { listFiles, makeTree, pngImage, reviewFolders, vaultOf } from "./helpers/fixtures.js";
import { ROUTES, startQuillmere } from "./helpers/quillmere.js";

// Probes of the vault actions on a real scan; harmless while no group is approved: nothing
// to move, nothing to restore, and a purge refused for its phrase.
const vaultActions = (scanId) => [
  ["POST", `/api/scan/${scanId}/move-approved`, "{}"], ["POST", `/api/scan/${scanId}/restore`, "{}"],
  ["POST", `/api/scan/${scanId}/purge-vault`, '{"confirmation_phrase": "no"}'],
];

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

test("a user scans, previews, approves, moves, restores, moves again and purges", async (t) => {
  const app = await startQuillmere();
  const photo = pngImage(64, 40, [30, 110, 220]);
  const tree = await makeTree({
    "Pictures/sunset.png": photo,
    "Downloads/sunset.png": photo,
    "Documents/plan.txt": "Plan for the week\n- buy milk\n",
    "Downloads/plan.txt": "Plan for the week\n- buy milk\n",
    "Documents/~$budget.xlsx": "lock",
    "Documents/alone.md": "nothing like it\n",
  });
  const { page, context, problems } = await openPage(browser);
  const dialog = page.getByRole("dialog");
  const cards = page.locator(".group-card");
  const photoCard = cards.filter({ hasText: "sunset.png" });
  let blocked = ""; // the first step that could not run
  let skippedAny = false;
  let vaultMissing = []; // vault actions this build lacks, probed once the scan exists
  // A step that later steps do not build on (`aside`) blocks nothing when it cannot run.
  // `routes` is a list of route probes, or the list of missing routes found earlier.
  const step = (name, routes, body, { aside = false } = {}) =>
    t.test(name, async (s) => {
      if (blocked) return s.skip(`needs the step "${blocked}"`);
      const missing = typeof routes === "function" ? routes() : await app.missingRoutes(routes.flat());
      if (missing.length > 0) {
        skippedAny = true;
        if (!aside) blocked = name;
        return s.skip(`not built yet: ${missing.join(", ")}`);
      }
      try {
        await body();
      } catch (error) {
        blocked = name;
        throw error;
      }
    });

  try {
    await step("the scan page starts a scan and shows its progress", [ROUTES.scanJobs], async () => {
      await page.goto(app.url + "/scan");
      const folders = page.getByRole("list", { name: "Folders to scan" });
      await folders.getByText(`${app.home}/Downloads`).waitFor();
      await screenshot(page, "scan-form");
      for (const folder of [`${app.home}/Downloads`, `${app.home}/Desktop`]) {
        await page.getByRole("button", { name: `Remove ${folder}` }).click();
      }
      await page.getByLabel("Folder to add", { exact: true }).fill(tree.root);
      await page.getByRole("button", { name: "Add folder to scan" }).click();
      await folders.getByText(tree.root).waitFor();

      const polled = page.waitForResponse((response) => response.url().includes("/api/scan/status/"));
      await page.getByRole("button", { name: "Start scan" }).click();
      assert.equal((await polled).status(), 200);
      await page.getByRole("heading", { name: "Scan complete" }).waitFor();
      assert.match(await page.locator("#done-summary").textContent(), /^5 files scanned, 2 duplicate groups found/);
      await screenshot(page, "scan-complete");
    });

    await step("the results show both groups and the cleanup candidate", [ROUTES.scanData], async () => {
      await page.getByRole("link", { name: "Review results" }).click();
      await page.waitForURL(/\/results\?scan_id=/);
      await cards.first().waitFor();
      await page.locator("#groups-status", { hasText: "Showing 1–2 of 2 groups" }).waitFor();
      assert.equal(await page.getByRole("tab", { name: /Cleanup candidates/ }).locator(".count").textContent(), "1");
      await screenshot(page, "results");
      vaultMissing = await app.missingRoutes(vaultActions(new URL(page.url()).searchParams.get("scan_id")));
    });

    await step("an image and a text file are previewed", [ROUTES.preview], async () => {
      await photoCard.getByRole("button", { name: "Preview sunset.png" }).first().click();
      await dialog.getByRole("img", { name: "Preview of sunset.png" }).waitFor();
      await page.waitForFunction(() => document.querySelector(".preview-image")?.naturalWidth === 64);
      await screenshot(page, "preview-image");
      await dialog.getByRole("button", { name: "Close" }).click();

      await cards.filter({ hasText: "plan.txt" }).getByRole("button", { name: "Preview plan.txt" }).first().click();
      await dialog.getByText("- buy milk").waitFor();
      await screenshot(page, "preview-text");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "hidden" });
    }, { aside: true });

    await step("approving a group counts its duplicate", [ROUTES.approvals], async () => {
      await approvePhotoGroup(photoCard);
      assert.equal(await page.locator("#count-approved").textContent(), "1 group · 1 file");
    });

    let duplicate = "";
    let reviewFolder = "";
    await step("moving puts the duplicate into the vault", () => vaultMissing, async () => {
      duplicate = await duplicatePath(photoCard);
      await moveApproved(page, photo.length);
      assert.equal(tree.exists(duplicate), false);
      [reviewFolder] = await reviewFolders(app.home);
      assert.deepEqual(await listFiles(vaultOf(reviewFolder)), [`confirmed_duplicates${tree.path(duplicate)}`]);
      assert.equal(await page.locator("#count-vault").textContent(), `1 file · ${photo.length} B`);
      await screenshot(page, "results-moved");
    });

    await step("restoring puts it back", () => vaultMissing, async () => {
      await page.getByRole("button", { name: "Restore…" }).click();
      await dialog.getByText("1 file").first().waitFor();
      await dialog.getByRole("button", { name: "Restore" }).click();
      await page.getByRole("heading", { name: "1 file restored" }).waitFor();
      assert.equal(tree.exists(duplicate), true);
      assert.deepEqual(await listFiles(vaultOf(reviewFolder)), []);
      await photoCard.locator(".status", { hasText: "Restored" }).waitFor();
    });

    await step("approving again moves it again", () => vaultMissing, async () => {
      await approvePhotoGroup(photoCard);
      await moveApproved(page, photo.length);
      assert.equal(tree.exists(duplicate), false);
    });

    await step("purging needs the exact phrase and deletes the vault copy", () => vaultMissing, async () => {
      await page.getByRole("button", { name: "Empty vault…" }).click();
      const purge = dialog.getByRole("button", { name: "Delete permanently" });
      await dialog.getByLabel(/to confirm/).fill("vclooldzla nlnpi");
      assert.equal(await purge.isDisabled(), true);
      await dialog.getByLabel(/to confirm/).fill("VCLOLDZLA NLNPI");
      await screenshot(page, "purge-dialog");
      await purge.click();
      await page.getByRole("heading", { name: "1 file purged" }).waitFor();
      assert.deepEqual(await listFiles(vaultOf(reviewFolder)), []);
      assert.equal(tree.exists(duplicate), false);
      const actual = duplicate.startsWith("Pictures") ? "Downloads/sunset.png" : "Pictures/sunset.png";
      assert.equal(tree.exists(actual), true);
      assert.equal(await page.locator("#count-cleaned").textContent(), `1 file · ${photo.length} B`);
      await photoCard.locator(".status", { hasText: "Purged" }).waitFor();
      await screenshot(page, "results-purged");
    });

    // While routes are missing, the page's requests to them fail as expected.
    const expected = skippedAny || blocked ? /Failed to load resource: the server responded with a status of 404/ : null;
    assert.deepEqual(problems.filter((problem) => !expected?.test(problem)), []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

async function approvePhotoGroup(card) {
  await card.getByRole("button", { name: /^Approve sunset\.png/ }).click();
  await card.locator(".status", { hasText: "Approved" }).waitFor();
}

// The duplicate's path relative to the fixture root, read from the group's rows.
async function duplicatePath(card) {
  const path = await card.locator('.member[data-role="duplicate"]').first().getAttribute("data-path");
  return path.slice(path.indexOf("quillmere-fixture-")).split("/").slice(1).join("/");
}

async function moveApproved(page, bytes) {
  const dialog = page.getByRole("dialog");
  await page.getByRole("button", { name: "Move approved…" }).click();
  await dialog.getByText(`1 file (${bytes} B) from 1 approved group will move into the vault`).waitFor();
  await dialog.getByRole("button", { name: "Move 1 file" }).click();
  await page.getByRole("heading", { name: "1 file moved" }).waitFor();
}
