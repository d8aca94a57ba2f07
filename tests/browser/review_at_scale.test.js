// Reviewing a scan by what matters most: the order of the groups, the file-type and folder
// filters, approving every group shown at once, and the review keys. Decisions are checked in
// the review folder's approval state, not only on the page.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { launchBrowser, openPage, overflowWidth, screenshot } from "./helpers/browser.js";
import { makeTree } from "./helpers/fixtures.js";
import { startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

const kilobytes = (n, letter) => letter.repeat(n * 1024);

// Six groups of different sizes, kinds and places; Backup holds a copy of four of them.
const LIBRARY = {
  "Photos/2023/beach.jpg": kilobytes(300, "b"), "Backup/Photos/beach.jpg": kilobytes(300, "b"),
  "Downloads/archive.zip": kilobytes(200, "z"), "Backup/archive.zip": kilobytes(200, "z"),
  "Downloads/song.mp3": kilobytes(90, "s"), "Music/song.mp3": kilobytes(90, "s"), "Backup/Music/song.mp3": kilobytes(90, "s"),
  "Downloads/clip.mp4": kilobytes(150, "v"), "Videos/clip.mp4": kilobytes(150, "v"),
  "Docs/report.pdf": kilobytes(50, "r"), "Backup/Docs/report.pdf": kilobytes(50, "r"),
  "Downloads/notes.txt": kilobytes(10, "n"), "Docs/notes.txt": kilobytes(10, "n"),
};

// The results page of a fresh scan of LIBRARY, once every group and the space figures are in.
async function openLibrary(options = {}) {
  const app = await startQuillmere();
  const tree = await makeTree(LIBRARY);
  const opened = await openPage(browser, options);
  const scan = (await app.api("POST", "/api/scan", { folders: [tree.root] })).scan;
  const storage = opened.page.waitForResponse((response) => response.url().endsWith("/storage"));
  await opened.page.goto(`${app.url}/results?scan_id=${scan.scan_id}`);
  await storage;
  await opened.page.waitForFunction(() => performance.getEntriesByName("quillmere:all-groups").length > 0);
  await opened.page.locator(".folder-choice").first().waitFor();
  const approvals = async () =>
    JSON.parse(await readFile(path.join(scan.review_folder, "approval_state.json"), "utf8")).groups;
  const groupIdOf = async (name) => {
    const groups = (await app.api("GET", `/api/scan/${scan.scan_id}/groups`)).groups;
    return groups.find((group) => group.actual.path.endsWith(`/${name}`)).group_id;
  };
  const close = async () => {
    await opened.context.close();
    await app.stop();
    await tree.remove();
  };
  return { ...opened, app, tree, scan, approvals, groupIdOf, close };
}

const shownNames = (page) => page.locator(".group-card .group-name").allTextContents();
const approvedNames = async (library) => {
  const groups = await library.approvals();
  const names = [];
  for (const name of ["beach.jpg", "archive.zip", "song.mp3", "clip.mp4", "report.pdf", "notes.txt"]) {
    if (groups[await library.groupIdOf(name)]?.status === "approved") names.push(name);
  }
  return names;
};

test("the groups worth most come first, and every order and filter redraws the list", async () => {
  const library = await openLibrary();
  const { page, problems } = library;
  try {
    assert.equal(await page.getByLabel("Sort groups").inputValue(), "space");
    assert.deepEqual(await shownNames(page),
      ["beach.jpg", "archive.zip", "song.mp3", "clip.mp4", "report.pdf", "notes.txt"]);
    const orders = [
      ["Most copies first", ["song.mp3", "beach.jpg", "report.pdf", "notes.txt", "clip.mp4", "archive.zip"]],
      ["Name", ["archive.zip", "beach.jpg", "clip.mp4", "notes.txt", "report.pdf", "song.mp3"]],
    ];
    for (const [order, names] of orders) {
      await page.getByLabel("Sort groups").selectOption({ label: order });
      assert.deepEqual(await shownNames(page), names, order);
    }
    await page.getByLabel("Sort groups").selectOption({ label: "Report order" });
    assert.equal((await shownNames(page))[0], "beach.jpg");

    const types = [["Images", ["beach.jpg"]], ["Videos", ["clip.mp4"]], ["Audio", ["song.mp3"]],
      ["Documents", ["report.pdf", "notes.txt"]], ["Archives", ["archive.zip"]], ["Other", []]];
    await page.getByLabel("Sort groups").selectOption({ label: "Most space first" });
    for (const [type, names] of types) {
      await page.getByLabel("File type").selectOption({ label: type });
      assert.deepEqual(await shownNames(page), names, type);
    }
    await page.getByLabel("File type").selectOption({ label: "All" });

    // The folders holding copies, largest first; never the scanned folder itself.
    const folders = page.locator(".folder-choice");
    const rows = await folders.evaluateAll((buttons) => buttons.map((button) =>
      `${button.querySelector(".folder-path").textContent} ${button.querySelector(".folder-figures").textContent}`.trim()));
    const at = (relative) => library.tree.path(relative);
    assert.deepEqual(rows, [
      "All folders",
      `${at("Backup")} 640.0 KB · 4 groups`,
      `${at("Backup/Photos")} 300.0 KB · 1 group`,
      `${at("Videos")} 150.0 KB · 1 group`,
      `${at("Backup/Music")} 90.0 KB · 1 group`,
      `${at("Music")} 90.0 KB · 1 group`,
      `${at("Backup/Docs")} 50.0 KB · 1 group`,
      `${at("Docs")} 10.0 KB · 1 group`,
    ]);
    await screenshot(page, "results-by-space");

    await folders.filter({ hasText: library.tree.path("Backup") }).first().click();
    assert.deepEqual(await shownNames(page), ["beach.jpg", "archive.zip", "song.mp3", "report.pdf"]);
    assert.equal(await folders.nth(1).getAttribute("aria-pressed"), "true");
    await page.getByLabel("Sort groups").selectOption({ label: "Name" });
    assert.deepEqual(await shownNames(page), ["archive.zip", "beach.jpg", "report.pdf", "song.mp3"]);
    await screenshot(page, "results-folder-chosen");
    await page.getByRole("button", { name: /^All folders/ }).click();
    assert.equal((await shownNames(page)).length, 6);
    assert.deepEqual(problems, []);
  } finally {
    await library.close();
  }
});

test("\"Approve groups shown\" approves exactly the groups the filters show, on every page", async () => {
  const library = await openLibrary({ colorScheme: "dark" });
  const { page, problems } = library;
  const dialog = page.getByRole("dialog", { name: "Approve the groups shown" });
  try {
    await page.getByRole("button", { name: new RegExp(`^${library.tree.path("Backup")} `) }).click();
    await page.getByLabel("File type").selectOption({ label: "Audio" });
    await page.getByRole("button", { name: "Approve groups shown" }).click();
    await dialog.getByText("1 group shown, 180.0 KB to get back, will be approved.").waitFor();
    await screenshot(page, "results-approve-shown-dark");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    assert.deepEqual(await approvedNames(library), []);

    await page.getByRole("button", { name: "Approve groups shown" }).click();
    await dialog.getByRole("button", { name: "Approve 1 group" }).click();
    await page.locator("#count-approved", { hasText: "1 group · 2 files" }).waitFor();
    assert.deepEqual(await approvedNames(library), ["song.mp3"]);

    await page.getByLabel("File type").selectOption({ label: "All" });
    await page.getByRole("button", { name: "Approve groups shown" }).click();
    await dialog.getByText("3 groups shown, 550.0 KB to get back, will be approved.").waitFor();
    await dialog.getByText("1 other group shown is already approved, moved, or a name collision, and stays as it is.").waitFor();
    await dialog.getByRole("button", { name: "Approve 3 groups" }).click();
    await page.locator("#count-approved", { hasText: "4 groups · 5 files" }).waitFor();
    assert.deepEqual(await approvedNames(library), ["beach.jpg", "archive.zip", "song.mp3", "report.pdf"]);
    assert.equal(await page.getByRole("button", { name: "Approve groups shown" }).isDisabled(), true);
    await screenshot(page, "results-approved-shown-dark");
    assert.deepEqual(problems, []);
  } finally {
    await library.close();
  }
});

test("file types go by the last suffix, and each folder listed says more than its sub-folders", async () => {
  const app = await startQuillmere();
  const { page, context } = await openPage(browser);
  try {
    await page.goto(app.url + "/");
    const answers = await page.evaluate(async () => {
      const { fileTypeOfPath } = await import("/static/js/file_types.js");
      const { FolderTally } = await import("/static/js/folders.js");
      const types = ["/a/IMG_1.JPG", "/a/x.tar.gz", "/a/.bashrc", "/a/notes.", "/a/song.m4a", "/a/film.MOV", "/a/cv.docx", "/a.b/README"]
        .map(fileTypeOfPath);
      const group = (id, ...paths) => ({ group_id: id, duplicates: paths.map((path) => ({ path, size_bytes: 10 })) });
      const tally = new FolderTally(["/s"], (_, record) => record.size_bytes);
      // Two copies of one group in one folder count once as a group; the chain /s/a → /s/a/b → /s/a/b/c
      // says nothing above its deepest folder; /s itself is everything and never listed.
      tally.add(group("g1", "/s/a/b/c/x", "/s/a/b/c/y"));
      tally.add(group("g2", "/s/a/b/c/z", "/s/d/w"));
      tally.add(group("g3", "/s/e/f/v", "/s/e/g/u"));
      const outside = new FolderTally(["/s"], (_, record) => record.size_bytes);
      outside.add(group("g4", "/elsewhere/deep/t"));
      return { types, top: tally.top(), outside: outside.top() };
    });
    assert.deepEqual(answers.types, ["images", "archives", "other", "other", "audio", "videos", "documents", "other"]);
    assert.deepEqual(answers.top, [
      { path: "/s/a/b/c", bytes: 30, groups: 2 },
      { path: "/s/e", bytes: 20, groups: 1 },
      { path: "/s/d", bytes: 10, groups: 1 },
      { path: "/s/e/f", bytes: 10, groups: 1 },
      { path: "/s/e/g", bytes: 10, groups: 1 },
    ]);
    assert.deepEqual(answers.outside, [{ path: "/elsewhere/deep", bytes: 10, groups: 1 }]);
  } finally {
    await context.close();
    await app.stop();
  }
});

test("the keys move, approve, ignore and preview, sleep while typing, and list themselves", async () => {
  const library = await openLibrary();
  const { page, problems } = library;
  const focusedName = () => page.evaluate(() => document.activeElement.closest(".group-card")?.querySelector(".group-name").textContent);
  const status = async (name) => (await library.approvals())[await library.groupIdOf(name)]?.status;
  try {
    await page.getByLabel("Status").selectOption("unreviewed");
    await page.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("j");
    assert.equal(await focusedName(), "beach.jpg");
    assert.equal(await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle), "solid");
    await page.keyboard.press("a");
    await page.locator("#count-approved", { hasText: "1 group · 1 file" }).waitFor();
    assert.equal(await status("beach.jpg"), "approved");
    // Under the "Unreviewed" filter the approved group leaves; the next takes its place and the focus.
    assert.equal(await focusedName(), "archive.zip");
    await page.keyboard.press("ArrowDown");
    assert.equal(await focusedName(), "song.mp3");
    await page.keyboard.press("i");
    await page.locator(".group-card .group-name", { hasText: "song.mp3" }).waitFor({ state: "detached" });
    assert.equal(await status("song.mp3"), "ignored");
    assert.equal(await focusedName(), "clip.mp4");
    await page.keyboard.press("k");
    await page.keyboard.press("ArrowUp"); // already the first: it stays
    assert.equal(await focusedName(), "archive.zip");
    await screenshot(page, "results-keyboard");

    await page.keyboard.press("p");
    const preview = page.getByRole("dialog", { name: "archive.zip" });
    await preview.getByText(library.tree.path("Backup/archive.zip")).waitFor();
    await page.keyboard.press("a"); // a dialog is open: no key acts
    await page.keyboard.press("Escape");
    await preview.waitFor({ state: "hidden" });
    assert.equal(await focusedName(), "archive.zip");
    assert.equal(await status("archive.zip"), undefined);

    await page.keyboard.press("/");
    assert.equal(await page.evaluate(() => document.activeElement.id), "group-search");
    await page.keyboard.type("jaip?");
    await page.locator("#groups-status", { hasText: "No group matches" }).waitFor();
    assert.equal(await page.getByLabel("Search by path").first().inputValue(), "jaip?");
    assert.equal(await page.getByRole("dialog").count(), 0);
    assert.deepEqual(Object.keys(await library.approvals()).length, 2);
    await page.getByLabel("Search by path").first().fill("");

    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("?");
    const help = page.getByRole("dialog", { name: "Keyboard shortcuts" });
    await help.getByText("Preview the group's first duplicate").waitFor();
    await screenshot(page, "results-keys-help");
    await help.getByRole("button", { name: "Close" }).click();
    await help.waitFor({ state: "hidden" });
    await page.getByRole("button", { name: "Keyboard shortcuts" }).click();
    await help.waitFor();
    await page.keyboard.press("Escape");
    await help.waitFor({ state: "hidden" });
    assert.equal(await page.evaluate(() => document.activeElement.id), "show-keys");
    assert.deepEqual(problems, []);
  } finally {
    await library.close();
  }
});

test("every control of the results page is reached with the Tab key, at 360 pixels wide", async () => {
  const library = await openLibrary({ colorScheme: "dark", width: 360, height: 780 });
  const { page, problems } = library;
  try {
    await page.getByRole("button", { name: "Keyboard shortcuts" }).focus();
    await page.keyboard.press("?");
    await screenshot(page, "results-keys-help-narrow-dark");
    await page.keyboard.press("Escape");
    await screenshot(page, "results-narrow-dark");
    assert.equal(await overflowWidth(page), 0);
    // Number every control a pointer could use, then Tab through the page noting each one reached.
    const controls = await page.evaluate(() => {
      const found = [...document.querySelectorAll("a[href], button, input, select, summary, [tabindex]")]
        .filter((element) => !element.disabled && !element.closest("dialog, [hidden], template") && element.checkVisibility())
        .filter((element) => element.tabIndex >= 0);
      found.forEach((element, index) => (element.dataset.probe = String(index)));
      return found.length;
    });
    const reached = new Set();
    await page.locator("body").focus();
    for (let press = 0; press < controls * 2 && reached.size < controls; press += 1) {
      await page.keyboard.press("Tab");
      const probe = await page.evaluate(() => document.activeElement.dataset.probe);
      if (probe !== undefined) reached.add(probe);
    }
    const missed = await page.evaluate((seen) =>
      [...document.querySelectorAll("[data-probe]")].filter((element) => !seen.includes(element.dataset.probe))
        .map((element) => element.outerHTML.slice(0, 80)), [...reached]);
    assert.deepEqual(missed, []);
    assert.ok(controls > 40);
    assert.deepEqual(problems, []);
  } finally {
    await library.close();
  }
});
