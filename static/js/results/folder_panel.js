// "Where the duplicates are": the folders holding the most duplicate bytes, each a button
// that narrows the group list to the groups with a copy inside it.
import { $, cloneTemplate, humanBytes, plural, setPath, setText, workSlices } from "../ui.js";
import { duplicateSpace } from "../space.js";
import { FolderTally } from "../folders.js";
import { entryOf, state } from "./state.js";

let tallyRun = 0;

// Counts every group's duplicates that are still in place (a moved or purged one no longer
// lies in its folder), a slice at a time. Called once every group is in, and again whenever
// the space figures or the decisions change; resolves true when this count is the latest
// and is now the page's, false when a newer one took over.
export async function tallyFolders() {
  const run = (tallyRun += 1);
  const byGroup = state.storage && state.storage.byGroup;
  const tally = new FolderTally(state.summary.scan_folders, (group, record) => duplicateSpace(group, record, byGroup));
  const groups = state.groups;
  const pause = workSlices(); // the page stays responsive while a hundred thousand are counted
  for (let index = 0; index < groups.length; index += 1) {
    if (index % 256 === 0 && (await pause()) && run !== tallyRun) return false;
    tally.add(inPlace(groups[index]));
  }
  if (run !== tallyRun) return false;
  state.folderTally = tally;
  state.folders = tally.top();
  return true;
}

// The group with only the duplicates still in their places.
function inPlace(group) {
  const entry = entryOf(group.group_id);
  if (!entry || (entry.status !== "moved" && entry.status !== "purged")) return group;
  const gone = new Set(entry.moved_duplicate_paths || []);
  return { ...group, duplicates: (group.duplicates || []).filter((record) => !gone.has(record.path)) };
}

export function renderFolders() {
  const list = $("folder-list");
  const folders = state.folders;
  if (!folders) {
    setText($("folders-hint"), state.loadingGroups ? "The folders are counted once every group is in." : "");
    list.replaceChildren();
    return;
  }
  setText($("folders-hint"), folders.length === 0 ? "No duplicates to place." :
    "Choose a folder to see only the groups with a copy inside it.");
  const largest = Math.max(1, ...folders.map((folder) => folder.bytes));
  const items = folders.length ? [folderItem({ path: "", bytes: 0, groups: 0 }, largest)] : [];
  for (const folder of folders) items.push(folderItem(folder, largest));
  list.replaceChildren(...items);
}

function folderItem(folder, largest) {
  const item = cloneTemplate("folder-template");
  const button = item.querySelector(".folder-choice");
  button.dataset.folder = folder.path;
  button.setAttribute("aria-pressed", String(state.filter.folder === folder.path));
  const fill = item.querySelector(".bar-fill");
  if (folder.path === "") {
    setText(item.querySelector(".folder-path"), "All folders");
    item.querySelector(".bar-track").remove();
  } else {
    setPath(item.querySelector(".folder-path"), folder.path);
    button.title = folder.path;
    // A CSSOM property, which the page's content security policy allows (a style attribute it would not).
    fill.style.width = `${Math.max(1, (folder.bytes / largest) * 100)}%`;
  }
  setText(item.querySelector(".folder-figures"),
    folder.path === "" ? "" : `${humanBytes(folder.bytes)} · ${plural(folder.groups, "group")}`);
  return item;
}

// The chosen folder's button pressed, the others not, without redrawing (the focus stays).
export function markChosenFolder() {
  for (const button of $("folder-list").querySelectorAll(".folder-choice")) {
    button.setAttribute("aria-pressed", String(button.dataset.folder === state.filter.folder));
  }
}
