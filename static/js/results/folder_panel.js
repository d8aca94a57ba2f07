// "Where the duplicates are": the folders holding the most duplicate bytes, each a button
// that narrows the group list to the groups with a copy inside it.
import { $, cloneTemplate, humanBytes, plural, setPath, setText } from "../ui.js";
import { duplicateSpace } from "../space.js";
import { FolderTally } from "../folders.js";
import { state } from "./state.js";

// Counts every group's duplicates; called once every group is in, and again when the honest
// space figures arrive.
export function tallyFolders() {
  const byGroup = state.storage && state.storage.byGroup;
  const tally = new FolderTally(state.summary.scan_folders, (group, record) => duplicateSpace(group, record, byGroup));
  for (const group of state.groups) tally.add(group);
  state.folderTally = tally;
  state.folders = tally.top();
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
