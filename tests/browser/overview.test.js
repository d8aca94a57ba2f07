import assert from "node:assert/strict";
import { link } from "node:fs/promises";
import { after, before, test } from "node:test";
import { launchBrowser, openPage } from "./helpers/browser.js";
import { makeTree } from "./helpers/fixtures.js";
import { startQuillmere } from "./helpers/quillmere.js";

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

// What the pages' own modules make of the groups and storage answers: bytes by file type and the
// top folders, as the dashboard drew its bars from them.
async function pageFigures(page, scan) {
  return page.evaluate(async ({ scanId, scanFolders }) => {
    const { FILE_TYPES, fileTypeOfGroup } = await import("/static/js/file_types.js");
    const { FolderTally } = await import("/static/js/folders.js");
    const { duplicateSpace, groupSpace } = await import("/static/js/space.js");
    const [{ groups }, storage] = await Promise.all(
      [`/api/scan/${scanId}/groups`, `/api/scan/${scanId}/storage`].map((route) => fetch(route).then((r) => r.json())));
    const byGroup = new Map(storage.groups.map((g) => [g.group_id, g]));
    const types = new Map(FILE_TYPES.map((type) => [type.key, { bytes: 0, groups: 0 }]));
    const folders = new FolderTally(scanFolders, (group, record) => duplicateSpace(group, record, byGroup));
    for (const group of groups) {
      const type = types.get(fileTypeOfGroup(group));
      type.bytes += groupSpace(group, byGroup);
      type.groups += 1;
      folders.add(group);
    }
    return {
      reclaimable_bytes: storage.reclaimable_bytes,
      duplicate_bytes: storage.duplicate_bytes,
      groups: groups.length,
      by_type: FILE_TYPES.map((type) => ({ type: type.label, ...types.get(type.key) }))
        .filter((type) => type.bytes > 0).sort((a, b) => b.bytes - a.bytes),
      by_folder: folders.top(8).map(({ path, bytes, groups: count }) => ({ folder: path, bytes: Math.round(bytes), groups: count })),
    };
  }, { scanId: scan.scan_id, scanFolders: scan.scan_folders });
}

test("the overview answer gives the figures the pages work out from the groups", async () => {
  const app = await startQuillmere();
  const files = {};
  const put = (relative, kilobytes, letter) => (files[relative] = letter.repeat(kilobytes * 1024));
  put("Pictures/beach.JPG", 40, "a");
  put("Pictures/2024/trip/beach copy.jpg", 40, "a");
  put("Pictures/2024/trip/beach again.jpg", 40, "a");
  put("Movies/clip.mov", 90, "b");
  put("Pictures/2024/clip.mov", 90, "b");
  put("Documents/report.pdf", 12, "c");
  put("Documents/old/deeper/report.pdf", 12, "c");
  put("Documents/notes", 3, "d");
  put("Documents/old/notes", 3, "d");
  put("Downloads/song.mp3", 20, "e");
  put("Downloads/2019/song.mp3", 20, "e");
  put("Downloads/setup.dmg", 30, "f");
  put("Downloads/2019/setup (1).dmg", 30, "f");
  put("Downloads/a.tar.gz", 5, "g");
  put("Downloads/b.tar.gz", 5, "g");
  for (let i = 0; i < 6; i += 1) put(`Work/p${i}/draft.txt`, 1 + i, String(i));
  for (let i = 0; i < 6; i += 1) put(`Work/p${i}/draft copy.txt`, 1 + i, String(i));
  const tree = await makeTree(files);
  // A hard link of the Actual frees nothing: the folder holding it counts for nothing.
  await link(tree.path("Downloads/song.mp3"), tree.path("Downloads/2019/song link.mp3"));
  const { page, context } = await openPage(browser);
  try {
    const folders = ["Pictures", "Movies", "Documents", "Downloads", "Work"].map((name) => tree.path(name));
    const scan = (await app.api("POST", "/api/scan", { folders })).scan;
    await page.goto(app.url + "/scan");
    const overview = await app.api("GET", `/api/scan/${scan.scan_id}/overview`);
    const expected = await pageFigures(page, scan);
    assert.deepEqual(overview, { scan_id: scan.scan_id, ...expected });
    assert.equal(overview.by_type.length, 6);
    assert.equal(overview.by_folder.length, 8);
    assert.ok(overview.reclaimable_bytes < overview.duplicate_bytes);
  } finally {
    await context.close();
    await app.stop();
    await tree.remove();
  }
});
