import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, overflowWidth, screenshot } from "./helpers/browser.js";
import { rename, rm } from "node:fs/promises";
import path from "node:path";
import { makeFakePrograms } from "./helpers/fake_programs.js";
import { makeTree } from "./helpers/fixtures.js";
import { startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// 60 groups of two files each; group n's files hold n copies of "x" so no two groups match.
function manyGroups(count) {
  const files = {};
  for (let n = 1; n <= count; n += 1) {
    const name = `file-${String(n).padStart(3, "0")}.txt`;
    files[`left/${name}`] = "x".repeat(n);
    files[`right/${name}`] = "x".repeat(n);
  }
  return files;
}

test("groups come a page at a time, narrow by search and filter, and approve together", async () => {
  const app = await startQuillmere();
  const tree = await makeTree(manyGroups(60));
  const { page, context, problems } = await openPage(browser);
  try {
    const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
    assert.equal(scan.duplicate_group_count, 60);
    await page.goto(app.url + "/results"); // no scan_id: the latest scan
    const cards = page.locator(".group-card");
    await cards.first().waitFor();
    assert.equal(await cards.count(), 25);
    assert.equal(await page.locator("#groups-status").textContent(), "Showing 1–25 of 60 groups");
    const names = cards.locator(".group-name");
    assert.equal(await names.first().textContent(), "file-060.txt"); // the most space first
    const pager = page.getByRole("navigation", { name: "Group pages" });
    await pager.getByRole("button", { name: "Next" }).click();
    await pager.getByRole("button", { name: "Next" }).click();
    assert.equal(await cards.count(), 10);
    assert.equal(await names.last().textContent(), "file-001.txt");
    assert.equal(await pager.getByRole("button", { name: "Next" }).isDisabled(), true);
    await page.getByLabel("Sort groups").selectOption({ label: "Report order" });
    assert.equal(await page.locator("#groups-status").textContent(), "Showing 1–25 of 60 groups");
    assert.equal(await names.first().textContent(), "file-001.txt");
    // The keys go on to the next page past the last group, and back.
    await names.nth(24).click();
    await page.keyboard.press("j");
    await page.locator("#groups-status", { hasText: "Showing 26–50 of 60 groups" }).waitFor();
    const focused = () => page.evaluate(() => document.activeElement.dataset.groupId);
    assert.equal(await focused(), "group_026");
    await page.keyboard.press("k");
    assert.equal(await focused(), "group_025");
    assert.equal(await page.locator("#groups-status").textContent(), "Showing 1–25 of 60 groups");

    await page.getByLabel("Search by path").first().fill("file-007");
    await page.locator("#groups-status", { hasText: "Showing 1–1 of 1 group" }).waitFor();

    await page.getByLabel("Search by path").first().fill("");
    await page.locator("#groups-status", { hasText: "Showing 1–25 of 60 groups" }).waitFor();
    await page.getByLabel("Select all on this page").check();
    await page.locator("#selection-count", { hasText: "25 groups selected" }).waitFor();
    await page.getByRole("button", { name: "Approve selected" }).click();
    await page.locator("#count-approved", { hasText: "25 groups · 25 files" }).waitFor();
    assert.equal(await page.locator("#selection-count").textContent(), "None selected");

    await page.getByLabel("Status").selectOption("approved");
    await page.locator("#groups-status", { hasText: "of 25 groups (filtered from 60)" }).waitFor();
    await page.getByLabel("Status").selectOption("unreviewed");
    await page.locator("#groups-status", { hasText: "of 35 groups (filtered from 60)" }).waitFor();
    await screenshot(page, "results-filtered");

    // Approving every confirmed group asks first, naming how many and what they give back
    // (the 35 groups left hold 960 bytes of copies); cancelled, nothing changes.
    const confirmAll = page.getByRole("dialog", { name: "Approve all confirmed groups" });
    await page.getByRole("button", { name: "Approve all confirmed" }).click();
    await confirmAll.getByText("35 confirmed groups, 960 B to get back, will be approved.").waitFor();
    await confirmAll.getByText("25 other confirmed groups are already approved").waitFor();
    await screenshot(page, "results-approve-confirmed");
    await confirmAll.getByRole("button", { name: "Cancel" }).click();
    assert.equal(await page.evaluate(() => document.activeElement.id), "approve-confirmed");
    assert.match(await page.locator("#count-approved").textContent(), /^25 groups/);
    await page.getByRole("button", { name: "Approve all confirmed" }).click();
    await confirmAll.getByRole("button", { name: "Approve 35 groups" }).click();
    await page.locator("#count-approved", { hasText: "60 groups · 60 files" }).waitFor();
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

test("the results page works from the keyboard and at 360 pixels wide", async () => {
  const app = await startQuillmere();
  const tree = await makeTree(manyGroups(3));
  const { page, context, problems } = await openPage(browser, { width: 360, height: 780 });
  try {
    await app.api("POST", "/api/scan", { folders: [tree.root] });
    await page.goto(app.url + "/results");
    await page.locator(".group-card").first().waitFor();
    assert.equal(await overflowWidth(page), 0);
    await screenshot(page, "results-narrow");

    // The review actions take one line, and leave the list's status line in sight.
    const actions = await page.locator(".review-actions").boundingBox();
    assert.ok(actions.height < 60, `the review actions are ${actions.height} px high`);
    assert.deepEqual(await page.locator(".review-actions .button").evaluateAll((buttons) =>
      buttons.filter((button) => button.scrollWidth > button.clientWidth + 1).map((button) => button.textContent)), []);
    await page.locator("#groups-status").scrollIntoViewIfNeeded();
    assert.equal(await page.locator("#groups-status").evaluate((line) => {
      const box = line.getBoundingClientRect();
      return line.contains(document.elementFromPoint(box.left + 4, box.top + box.height / 2));
    }), true);

    // Each file's buttons say which file they are for, and none says the same as another.
    const card = page.locator(".group-card").first();
    const labels = await card.locator(".member-actions button").evaluateAll((buttons) => buttons.map((b) => b.getAttribute("aria-label")));
    assert.equal(new Set(labels).size, 4);
    for (const label of labels) assert.match(label, /^(Preview|Reveal) (Actual|duplicate) file-\d{3}\.txt in (left|right)$/);

    // From the top of the page, the second Tab offers the way past the folders to the groups.
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Skip to groups");
    await screenshot(page, "results-skip-link");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement.dataset.groupId), await card.getAttribute("data-group-id"));
    await page.keyboard.press("Tab");
    assert.match(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), /^Select /);

    const groupsTab = page.getByRole("tab", { name: /Duplicate groups/ });
    await groupsTab.focus();
    await page.keyboard.press("ArrowRight");
    const cleanupTab = page.getByRole("tab", { name: /Cleanup candidates/ });
    assert.equal(await cleanupTab.getAttribute("aria-selected"), "true");
    assert.equal(await page.evaluate(() => document.activeElement.id), "tab-cleanup");
    const outline = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    assert.equal(outline, "solid");
    await page.keyboard.press("ArrowLeft");

    const approve = page.getByRole("button", { name: /^Approve file-001\.txt/ });
    await approve.focus();
    await page.keyboard.press("Enter");
    await page.locator("#count-approved", { hasText: "1 group · 1 file" }).waitFor();
    // Focus stays in the group: it moves to its Ignore button once Approve is done.
    assert.match(await page.evaluate(() => document.activeElement.getAttribute("aria-label")), /^Ignore file-001\.txt/);
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

test("every failure the server reports is shown in words, and nothing is marked done", async () => {
  const programs = await makeFakePrograms(); // an empty PATH: no file manager to reveal with
  const app = await startQuillmere({ env: { PATH: programs.folder } });
  const tree = await makeTree({ "a/notes.txt": "same notes", "b/notes.txt": "same notes" });
  const { page, context, problems } = await openPage(browser);
  try {
    const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
    await page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
    const card = page.locator(".group-card").first();
    const duplicate = await card.locator('.member[data-role="duplicate"]').getAttribute("data-path");
    const alert = page.locator("#action-error");
    // Every list is in before the first click, so no redraw moves the button under the pointer.
    await page.locator("#groups-status", { hasText: "Showing 1–1 of 1 group" }).waitFor();
    await page.waitForFunction(() => performance.getEntriesByName("quillmere:all-groups").length > 0);

    await card.getByRole("button", { name: "Reveal Actual notes.txt" }).click();
    await alert.filter({ hasText: "Could not reveal the file: No file manager could be opened: xdg-open was not found." }).waitFor();

    await rm(duplicate);
    await card.getByRole("button", { name: "Preview duplicate notes.txt" }).click();
    await page.getByRole("dialog").getByRole("alert")
      .filter({ hasText: `No preview: Path does not exist: ${duplicate}` }).waitFor();
    await screenshot(page, "results-preview-error");
    await page.keyboard.press("Escape");

    const report = path.join(scan.review_folder, "01_Reports", "quillmere_report.json");
    await rename(report, `${report}.away`);
    await card.getByRole("button", { name: /^Approve notes\.txt/ }).click();
    await alert.filter({ hasText: `Approving the group failed: Quillmere report not found: ${report}` }).waitFor();
    assert.equal(await card.locator(".status").textContent(), "Unreviewed");
    await screenshot(page, "results-action-error");

    await app.stop(); // the server is gone: said so, not swallowed
    await page.getByRole("button", { name: "Approve all confirmed" }).click();
    await page.getByRole("dialog").getByRole("button", { name: /^Approve \d+ group/ }).click();
    await alert.filter({ hasText: "Approving all confirmed groups failed: Quillmere could not be reached. Is it still running?" }).waitFor();
    const refused = /Failed to load resource: .*(status of (404|500)|ERR_CONNECTION_REFUSED)/;
    assert.deepEqual(problems.filter((problem) => !refused.test(problem)), []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
    await programs.cleanUp();
  }
});
