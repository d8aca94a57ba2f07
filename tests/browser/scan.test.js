import assert from "node:assert/strict";
import { chmod, writeFile } from "node:fs/promises";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, overflowWidth, screenshot } from "./helpers/browser.js";
import { makeFakePrograms } from "./helpers/fake_programs.js";
import { makeTree } from "./helpers/fixtures.js";
import { serverOffers, startQuillmere } from "./helpers/quillmere.js";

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
    assert.equal(await overflowWidth(page), 0);
    await screenshot(page, "scan-form-narrow");
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
  }
});

test("a mistyped folder is questioned when added and named when the scan ends, there, atop the results and on the dashboard", async () => {
  const app = await startQuillmere();
  const tree = await makeTree({ "Pictures/a.jpg": "same", "Pictures/b.jpg": "same" });
  const mistyped = tree.path("Pictres");
  const { page, context, problems } = await openPage(browser);
  try {
    await page.goto(app.url + "/scan");
    for (const folder of [`${app.home}/Downloads`, `${app.home}/Desktop`]) {
      await page.getByRole("button", { name: `Remove ${folder}` }).click();
    }
    const item = (folder) => page.getByRole("list", { name: "Folders to scan" }).getByRole("listitem").filter({ hasText: folder });
    for (const folder of [tree.path("Pictures"), mistyped]) {
      await page.getByLabel("Folder to add", { exact: true }).fill(folder);
      await page.getByRole("button", { name: "Add folder to scan" }).click();
    }
    if (serverOffers("/api/check-folder")) {
      await item(mistyped).locator(".path-check[data-state='problem']", { hasText: /It will be skipped\.$/ }).waitFor();
      await item(tree.path("Pictures")).locator(".path-check", { hasText: "Folder found" }).waitFor();
      await screenshot(page, "scan-form-mistyped");
    }
    await page.getByRole("button", { name: "Start scan" }).click();
    await page.getByRole("heading", { name: "Scan complete" }).waitFor();
    const notice = page.locator("#missing-notice");
    await notice.getByText("Not every folder was scanned.").waitFor();
    assert.deepEqual(await notice.getByRole("listitem").allTextContents(), [`${mistyped} — Folder does not exist.`]);
    await screenshot(page, "scan-missing-folder");

    await page.getByRole("link", { name: "Review results" }).click();
    await page.locator(".group-card").first().waitFor();
    const top = page.locator("#missing-notice");
    assert.equal(await top.isVisible(), true);
    assert.deepEqual(await top.getByRole("listitem").allTextContents(), [`${mistyped} — Folder does not exist.`]);
    await page.goto(app.url + "/");
    await page.locator("#missing-notice").getByText(`${mistyped} — Folder does not exist.`).waitFor();
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});

test("a scan that fails shows what went wrong", async () => {
  const app = await startQuillmere();
  const tree = await makeTree({ "a/x.txt": "x" });
  const { page, context, problems } = await openPage(browser);
  try {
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

test("the Choose buttons add the picked folder; a cancelled or missing picker is said in words", async () => {
  const programs = await makeFakePrograms();
  const app = await startQuillmere({ env: { PATH: programs.folder } });
  const { page, context, problems } = await openPage(browser);
  try {
    await page.goto(app.url + "/scan");
    const choose = page.getByRole("button", { name: "Choose a folder to scan…" });
    const folders = page.getByRole("group", { name: "Folders to scan" });
    const note = folders.getByRole("status");
    const picked = "/Users/ann/Pictures/Ferien 2024 \u00e9t\u00e9";
    await programs.install("zenity", `printf '%s\\n' '${picked}'`);
    await choose.click();
    await page.getByRole("list", { name: "Folders to scan" }).getByText(picked, { exact: true }).waitFor();
    const [call] = await programs.calls("zenity");
    assert.deepEqual(call.slice(0, 2), ["--file-selection", "--directory"]);
    await programs.install("zenity", "printf '%s\\n' /Users/ann/Pictures/Old");
    await page.getByRole("button", { name: "Choose a folder to leave out…" }).click();
    await page.getByRole("list", { name: "Folders to leave out" }).getByText("/Users/ann/Pictures/Old").waitFor();
    await screenshot(page, "scan-picked");

    await programs.install("zenity", "exit 1"); // the Cancel button
    await choose.click();
    await note.filter({ hasText: "No folder was selected." }).waitFor();
    assert.equal(await page.getByRole("alert").filter({ hasText: /picker/ }).count(), 0);

    await programs.remove("zenity"); // nor kdialog: no picker at all
    await choose.click();
    const pickerError = folders.getByRole("alert").filter({ hasText: "No folder picker is available" });
    await pickerError.waitFor();
    assert.equal(await pickerError.textContent(), "No folder picker is available: install zenity or kdialog, or type the folder's path.");
    assert.equal(await page.locator("#folders-picker-note").textContent(), ""); // the last note is gone
    await screenshot(page, "scan-no-picker");
    // The refused requests show in the console as failed loads; nothing else may.
    assert.deepEqual(problems.filter((p) => !/Failed to load resource: .* status of (400|500)/.test(p)), []);
  } finally {
    await context.close();
    await app.stop();
    await programs.cleanUp();
  }
});

test("a folder the scan could not read is named, with the way to the privacy settings", async () => {
  const app = await startQuillmere({ unprivileged: true });
  const tree = await makeTree({ "Documents/a.txt": "a", "Documents/b.txt": "a", "Private/secret.txt": "s" });
  const { page, context, problems } = await openPage(browser);
  try {
    await chmod(tree.root, 0o755);
    // Closed to the server: as root it runs as nobody, to whom a folder of root's with 0700 is shut.
    await chmod(tree.path("Private"), process.getuid() === 0 ? 0o700 : 0o000);
    await page.goto(app.url + "/scan");
    for (const folder of [`${app.home}/Downloads`, `${app.home}/Desktop`]) {
      await page.getByRole("button", { name: `Remove ${folder}` }).click();
    }
    await page.getByLabel("Folder to add", { exact: true }).fill(tree.root);
    await page.getByRole("button", { name: "Start scan" }).click();
    await page.getByRole("heading", { name: "Scan complete" }).waitFor();
    const notice = page.locator("#permission-notice");
    await notice.getByText("Some folders could not be read.").waitFor();
    assert.deepEqual(await notice.getByRole("listitem").allTextContents(), [tree.path("Private")]);
    await notice.getByRole("button", { name: "Open Privacy settings" }).click();
    await notice.getByRole("status").filter({ hasText: "Privacy settings shortcut is only available on macOS." }).waitFor();
    await screenshot(page, "scan-permission");

    await page.getByRole("link", { name: "Review results" }).click();
    await page.locator("#scan-details summary", { hasText: "1 problem" }).click();
    await page.locator("#error-samples", { hasText: tree.path("Private") }).waitFor();
    await page.locator("#details-permission").getByRole("button", { name: "Open Privacy settings" }).waitFor();
    assert.deepEqual(problems, []);
  } finally {
    await context.close();
    await app.stop();
    await chmod(tree.path("Private"), 0o755);
    await tree.remove();
  }
});
