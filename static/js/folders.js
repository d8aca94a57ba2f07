// Where a scan's duplicates lie: every folder below a scanned folder gathers the bytes of the
// duplicates inside it and the number of groups they belong to. A folder that says no more
// than one of its sub-folders (same bytes, same groups) gives way to it, so each listed
// folder is the deepest one that still holds those copies.

export const TOP_FOLDERS = 20;

const parentOf = (path) => path.slice(0, Math.max(0, path.lastIndexOf("/")));

// True when `path` lies inside `folder` (or is it), as whole path components.
export const isInside = (path, folder) =>
  path === folder || (path.startsWith(folder) && (folder.endsWith("/") || path[folder.length] === "/"));

// Gathers groups one batch at a time; `top()` answers at any point.
export class FolderTally {
  // `roots`: the scanned folders; the folders above them are never counted.
  // `bytesOf(group, record)`: what one duplicate counts for.
  constructor(roots, bytesOf) {
    this.roots = [...(roots || [])];
    this.bytesOf = bytesOf;
    this.folders = new Map(); // path -> {path, bytes, groups, members, lastGroup, children, holdsFiles}
    this.groupCount = 0;
  }

  // Groups count in the order they are added, from 0.
  add(group) {
    const number = (this.groupCount += 1);
    for (const record of group.duplicates || []) {
      const bytes = this.bytesOf(group, record);
      const root = this.roots.find((candidate) => isInside(record.path, candidate));
      let child = null;
      for (let folder = parentOf(record.path); ; folder = parentOf(folder)) {
        const entry = this.entry(folder);
        if (child === null) entry.holdsFiles = true;
        else entry.children.add(child);
        entry.bytes += bytes;
        if (entry.lastGroup !== number) {
          entry.lastGroup = number;
          entry.groups += 1;
          entry.members.push(number - 1);
        }
        // Outside every scanned folder (a report from elsewhere) only the file's own folder counts.
        if (root === undefined || folder === root || folder === "") break;
        child = folder;
      }
    }
  }

  entry(path) {
    let entry = this.folders.get(path);
    if (!entry) {
      entry = { path, bytes: 0, groups: 0, members: [], lastGroup: 0, children: new Set(), holdsFiles: false };
      this.folders.set(path, entry);
    }
    return entry;
  }

  // The `limit` folders holding most bytes: [{path, bytes, groups}], largest first.
  top(limit = TOP_FOLDERS) {
    const useful = [];
    for (const entry of this.folders.values()) {
      if (entry.path === "") continue;
      // A folder that only gathers what lies below it is worth listing when it says more than
      // any one of its sub-folders, and is not a scanned folder (that would be "everything").
      if (!entry.holdsFiles && (this.roots.includes(entry.path) || this.saysNoMoreThanAChild(entry))) continue;
      useful.push(entry);
    }
    useful.sort((a, b) => b.bytes - a.bytes || b.groups - a.groups || (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    return useful.slice(0, limit).map(({ path, bytes, groups }) => ({ path, bytes, groups }));
  }

  // The numbers of the groups with a duplicate inside `path`, or null for a folder holding none.
  membersOf(path) {
    const entry = this.folders.get(path);
    return entry ? entry.members : null;
  }

  saysNoMoreThanAChild(entry) {
    for (const childPath of entry.children) {
      const child = this.folders.get(childPath);
      if (child.bytes === entry.bytes && child.groups === entry.groups) return true;
    }
    return false;
  }
}
