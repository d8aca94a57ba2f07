// The whole review journey in the browser, checked on the page and on the disk: scan, watch
// progress, open the results, preview, approve, move, restore, move again, skip a file that
// changed, purge. Each step is a subtest; once one fails, the steps after it are skipped.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, screenshot } from "./helpers/browser.js";
import { listFiles, makeTree, pngImage, reviewFolders, vaultOf } from "./helpers/fixtures.js";
import { startQuillmere } from "./helpers/quillmere.js";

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
  const plan = "Plan for the week\n- buy milk\n";
  const tree = await makeTree({
    "Pictures/sunset.png": photo,
    "Downloads/sunset.png": photo,
    "Documents/plan.txt": plan,
    "Downloads/plan.txt": plan,
    "Documents/~$budget.xlsx": "lock",
    "Documents/alone.md": "nothing like it\n",
  });
  const { page, context, problems } = await openPage(browser);
  const dialog = page.getByRole("dialog");
  const cards = page.locator(".group-card");
  const photoCard = cards.filter({ hasText: "sunset.png" });
  const planCard = cards.filter({ hasText: "plan.txt" });
  const outcome = page.locator("#outcome");
  let failed = ""; // the first step that failed: later steps build on it
  const step = (name, body) =>
    t.test(name, async (s) => {
      if (failed) return s.skip(`needs the step "${failed}"`);
      try {
        await body();
      } catch (error) {
        failed = name;
        throw error;
      }
    });
  let reviewFolder = "";
  let photoDuplicate = ""; // paths relative to the fixture root
  let planDuplicate = "";
  const vaultFiles = () => listFiles(vaultOf(reviewFolder));
  const inVault = (relative) => `confirmed_duplicates${tree.path(relative)}`;
  // The space line and the folder panel as the page shows them, once the line agrees with the
  // server's storage answer; the line is checked in bytes (every file here is under 1 KB).
  let scanId = "";
  const figures = async () => {
    const storage = await app.api("GET", `/api/scan/${scanId}/storage`);
    const line = `${storage.duplicate_bytes} B in duplicates · ${storage.reclaimable_bytes} B to get back`;
    await page.locator("#space-line", { hasText: line }).waitFor();
    const folders = await page.locator(".folder-choice").evaluateAll((buttons) =>
      buttons.slice(1).map((button) => `${button.dataset.folder} ${button.querySelector(".folder-figures").textContent}`));
    return { back: storage.reclaimable_bytes, folders };
  };
  const folderOf = (relative) => path.dirname(tree.path(relative));
  const approvalOnDisk = async (card) => {
    const groups = JSON.parse(await readFile(path.join(reviewFolder, "approval_state.json"), "utf8")).groups;
    return groups[await card.getAttribute("data-group-id")]?.status;
  };

  try {
    await step("the scan page starts a scan and shows its progress", async () => {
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

      // The first progress answer is held back, as a slow network would, so that the
      // progress card can be seen before this small scan is done.
      let release;
      const held = new Promise((resolve) => (release = resolve));
      await page.route("**/api/scan/status/*", async (route) => {
        const answer = await route.fetch();
        await held;
        await route.fulfill({ response: answer });
      }, { times: 1 });
      const polled = page.waitForResponse((response) => response.url().includes("/api/scan/status/"));
      await page.getByRole("button", { name: "Start scan" }).click();
      const progress = page.locator("#progress");
      await progress.getByRole("heading", { name: "Scanning…" }).waitFor();
      assert.match(await progress.locator("#job-status").textContent(), /^(Running|Waiting to start)$/);
      assert.match(page.url(), /\/scan\?job=[0-9a-f]{32}$/);
      await screenshot(page, "scan-progress");
      release();
      assert.equal((await polled).status(), 200);
      await page.getByRole("heading", { name: "Scan complete" }).waitFor();
      await page.locator("#done-summary", { hasText: /to get back\.$/ }).waitFor();
      assert.equal(await page.locator("#done-summary").textContent(),
        `5 files scanned, 2 duplicate groups found, ${photo.length + plan.length} B to get back.`);
      await screenshot(page, "scan-complete");
      [reviewFolder] = await reviewFolders(app.home);
      assert.ok(reviewFolder, "the scan made its review folder in the home folder");
    });

    await step("the results show both groups and the cleanup candidate", async () => {
      await page.getByRole("link", { name: "Review results" }).click();
      await page.waitForURL(/\/results\?scan_id=/);
      await cards.first().waitFor();
      await page.locator("#groups-status", { hasText: "Showing 1–2 of 2 groups" }).waitFor();
      assert.equal(await page.getByRole("tab", { name: /Cleanup candidates/ }).locator(".count").textContent(), "1");
      await screenshot(page, "results");
      photoDuplicate = await duplicatePath(photoCard);
      planDuplicate = await duplicatePath(planCard);
      scanId = new URL(page.url()).searchParams.get("scan_id");
      const before = await figures();
      assert.equal(before.back, photo.length + plan.length);
      const inFolder = (relative) => before.folders.some((folder) => folder.startsWith(`${folderOf(relative)} `));
      assert.ok(inFolder(photoDuplicate) && inFolder(planDuplicate), before.folders.join("\n"));
    });

    await step("an image and a text file are previewed", async () => {
      await photoCard.getByRole("button", { name: "Preview Actual sunset.png" }).click();
      await dialog.getByRole("img", { name: "Preview of sunset.png" }).waitFor();
      await page.waitForFunction(() => document.querySelector(".preview-image")?.naturalWidth === 64);
      await screenshot(page, "preview-image");
      await dialog.getByRole("button", { name: "Close" }).click();

      await planCard.getByRole("button", { name: "Preview Actual plan.txt" }).click();
      await dialog.getByText("- buy milk").waitFor();
      await screenshot(page, "preview-text");
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "hidden" });
    });

    await step("approving a group counts its duplicate and records it", async () => {
      await approveGroup(photoCard, "sunset.png");
      assert.equal(await page.locator("#count-approved").textContent(), "1 group · 1 file");
      assert.equal(await approvalOnDisk(photoCard), "approved");
      assert.equal(await approvalOnDisk(planCard), undefined); // no decision yet
    });

    await step("moving puts the duplicate into the vault", async () => {
      await moveApproved(page, photo.length);
      await outcome.getByRole("heading", { name: "1 file moved" }).waitFor();
      await outcome.getByText(`${tree.path(photoDuplicate)} → ${path.join(vaultOf(reviewFolder), inVault(photoDuplicate))}`).waitFor();
      assert.equal(tree.exists(photoDuplicate), false);
      assert.deepEqual(await vaultFiles(), [inVault(photoDuplicate)]);
      assert.deepEqual(await readFile(path.join(vaultOf(reviewFolder), inVault(photoDuplicate))), photo);
      assert.equal(await page.locator("#count-vault").textContent(), `1 file · ${photo.length} B`);
      await photoCard.locator(".status", { hasText: "Moved to vault" }).waitFor();
      assert.match(await photoCard.locator(".group-facts").textContent(), new RegExp(`· ${photo.length} B in the vault$`));
      // The moved copy no longer counts: neither in the space to get back nor in its folder.
      const moved = await figures();
      assert.equal(moved.back, plan.length);
      assert.deepEqual(moved.folders, [`${folderOf(planDuplicate)} ${plan.length} B · 1 group`]);
      await screenshot(page, "results-moved");
    });

    await step("the moved duplicate is previewed from the vault", async () => {
      await photoCard.getByRole("button", { name: "Preview duplicate sunset.png" }).click();
      await page.waitForFunction(() => document.querySelector(".preview-image")?.naturalWidth === 64);
      await dialog.getByText("This file was moved to the vault; you are seeing the vault copy.").waitFor();
      await page.keyboard.press("Escape");
    });

    await step("restoring puts it back", async () => {
      await page.getByRole("button", { name: "Restore…" }).click();
      await dialog.getByText(`1 file (${photo.length} B) in the vault will go back to its original place.`).waitFor();
      await dialog.getByRole("button", { name: "Restore" }).click();
      await outcome.getByRole("heading", { name: "1 file restored" }).waitFor();
      await outcome.getByText(`${tree.path(photoDuplicate)} is back in place`).waitFor();
      assert.deepEqual(await readFile(tree.path(photoDuplicate)), photo);
      assert.deepEqual(await vaultFiles(), []);
      await photoCard.locator(".status", { hasText: "Restored" }).waitFor();
      assert.equal(await approvalOnDisk(photoCard), "restored");
      const restored = await figures();
      assert.equal(restored.back, photo.length + plan.length);
      assert.ok(restored.folders.some((folder) => folder.startsWith(`${folderOf(photoDuplicate)} `)), restored.folders.join("\n"));
    });

    await step("approving again moves it again", async () => {
      await approveGroup(photoCard, "sunset.png");
      await moveApproved(page, photo.length);
      await outcome.getByRole("heading", { name: "1 file moved" }).waitFor();
      assert.equal(tree.exists(photoDuplicate), false);
      assert.deepEqual(await vaultFiles(), [inVault(photoDuplicate)]);
    });

    await step("a duplicate changed since the scan is skipped with its reason", async () => {
      await approveGroup(planCard, "plan.txt");
      await writeFile(tree.path(planDuplicate), plan + "- and bread\n");
      await moveApproved(page, plan.length);
      await outcome.getByRole("heading", { name: "0 files moved, 1 skipped" }).waitFor();
      await outcome.getByText(`${tree.path(planDuplicate)} — source size changed after scan`).waitFor();
      assert.equal(await readFile(tree.path(planDuplicate), "utf8"), plan + "- and bread\n");
      assert.deepEqual(await vaultFiles(), [inVault(photoDuplicate)]);
      await screenshot(page, "results-skipped");
    });

    await step("purging needs the exact phrase and deletes the vault copy", async () => {
      await page.getByRole("button", { name: "Empty vault…" }).click();
      const purge = dialog.getByRole("button", { name: "Delete permanently" });
      // A near miss keeps the button disabled and says why.
      for (const [typed, hint] of [
        ["vcloldzla nlnpi", "Type the phrase in capital letters."],
        ["VCLOLDZLA NLNPI ", "Remove the space before or after the phrase."],
        ["vclooldzla nlnpi", ""],
      ]) {
        await dialog.getByLabel(/to confirm/).fill(typed);
        assert.equal(await purge.isDisabled(), true);
        assert.equal(await dialog.locator("#purge-hint").textContent(), hint);
      }
      await dialog.getByLabel(/to confirm/).fill("VCLOLDZLA NLNPI");
      await screenshot(page, "purge-dialog");
      await purge.click();
      await outcome.getByRole("heading", { name: "1 file purged" }).waitFor();
      await outcome.getByText(`${tree.path(photoDuplicate)} was deleted from the vault`).waitFor();
      assert.deepEqual(await vaultFiles(), []);
      assert.equal(tree.exists(photoDuplicate), false);
      const actual = photoDuplicate.startsWith("Pictures") ? "Downloads/sunset.png" : "Pictures/sunset.png";
      assert.deepEqual(await readFile(tree.path(actual)), photo);
      assert.equal(await page.locator("#count-cleaned").textContent(), `1 file · ${photo.length} B`);
      await photoCard.locator(".status", { hasText: "Purged" }).waitFor();
      assert.match(await photoCard.locator(".group-facts").textContent(), new RegExp(`· ${photo.length} B deleted$`));
      assert.equal(await photoCard.locator('.member[data-fate="deleted"] .role').textContent(), "Deleted");
      assert.equal(await approvalOnDisk(photoCard), "purged");
      // The changed copy of the plan frees nothing either: nothing is left to get back.
      const purged = await figures();
      assert.equal(purged.back, 0);
      assert.deepEqual(purged.folders, [`${folderOf(planDuplicate)} 0 B · 1 group`]);
      await screenshot(page, "results-purged");
    });

    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

async function approveGroup(card, name) {
  await card.getByRole("button", { name: new RegExp(`^Approve ${name.replace(".", "\\.")}`) }).click();
  await card.locator(".status", { hasText: "Approved" }).waitFor();
}

// The duplicate's path relative to the fixture root, read from the group's rows.
async function duplicatePath(card) {
  const path = await card.locator('.member[data-role="duplicate"]').first().getAttribute("data-path");
  return path.slice(path.indexOf("quillmere-fixture-")).split("/").slice(1).join("/");
}

// The move dialog states what will move; the outcome is left to the caller.
async function moveApproved(page, bytes) {
  const dialog = page.getByRole("dialog");
  await page.getByRole("button", { name: "Move approved…" }).click();
  await dialog.getByText(`1 file (${bytes} B, ${bytes} B to get back) from 1 approved group will move into the vault`).waitFor();
  await dialog.getByRole("button", { name: "Move 1 file" }).click();
  await dialog.waitFor({ state: "hidden" });
}
