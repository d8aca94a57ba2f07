// What moving duplicates would really give back: hard links and clones keep their blocks on
// disk, so the honest figure stands beside the sizes the scan counts, and each such file says
// why in words.
import { fileName, humanBytes } from "./ui.js";

// "446.6 MB in duplicates · 151.7 MB to get back".
export const spaceLine = (storage) =>
  `${humanBytes(storage.duplicate_bytes)} in duplicates · ${humanBytes(storage.reclaimable_bytes)} to get back`;

// Why one duplicate frees less than its size.
export function sharedReason(entry, actualPath) {
  if (entry.kind === "clone") {
    const other = entry.with ? fileName(entry.with) : "another file";
    return `clone: shares ${humanBytes(entry.shared_bytes)} with ${other}`;
  }
  if (entry.with === actualPath) return "hard link of the Actual: moving it frees no space";
  if (!entry.with) return "hard link of a file outside this scan: moving it frees no space";
  return `hard link of ${fileName(entry.with)}: its space is counted once`;
}

// After a move: why a moved file (`entry`: its line of the move's shared list, if any) gave
// the disk back less than its size, or "".
export function movedNote(entry) {
  if (!entry) return "";
  if (entry.kind === "clone") {
    return ` — clone${entry.with ? ` of ${fileName(entry.with)}` : ""}: its shared blocks stay on disk`;
  }
  return entry.with
    ? " — hard link of the Actual: no space was freed"
    : " — hard link of another file: no space is freed while that link stays";
}

// What a group's duplicates give back: the honest figure where the storage answer has it
// (`byGroup`: group_id to its space), else their recorded sizes.
export function groupSpace(group, byGroup) {
  const space = byGroup && byGroup.get(group.group_id);
  return space ? Number(space.reclaimable_bytes) || 0 : Number(group.duplicate_bytes) || 0;
}

// One duplicate's share of its group's figure, in proportion to its size.
export function duplicateSpace(group, record, byGroup) {
  const size = Number(record.size_bytes) || 0;
  const space = byGroup && byGroup.get(group.group_id);
  if (!space || !(space.duplicate_bytes > 0)) return size;
  return (size * space.reclaimable_bytes) / space.duplicate_bytes;
}
