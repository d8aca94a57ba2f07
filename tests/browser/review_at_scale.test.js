// Reviewing a scan by what matters most: the order of the groups, the file-type and folder
// filters, approving every group shown at once, and the review keys. Decisions are checked in
// the review folder's approval state, not only on the page.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import path from "node:path";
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
