// The orders the group list can be read in. Each order is a list of indices into the groups
// in report order; the page keeps the last one it computed until the groups or their space
// figures change, so switching back and forth sorts nothing twice.
import { fileName, workSlices } from "../ui.js";
import { groupSpace } from "../space.js";

export const SORTS = {
  space: "Most space first",
  report: "Report order",
  copies: "Most copies first",
  name: "Name",
};
export const DEFAULT_SORT = "space";

// Ties keep report order, so every order is the same from one load to the next.
export function orderGroups(groups, sort, byGroup) {
  const indices = Array.from(groups, (_, index) => index);
  if (sort === "space") {
    const keys = Float64Array.from(groups, (group) => groupSpace(group, byGroup));
    indices.sort((a, b) => keys[b] - keys[a] || a - b);
  } else if (sort === "copies") {
    const keys = Uint32Array.from(groups, (group) => (group.duplicates || []).length);
    indices.sort((a, b) => keys[b] - keys[a] || a - b);
  } else if (sort === "name") {
    // Code-point order of the lower-cased names: the same on every system, unlike a locale's.
    const keys = groups.map((group) => fileName(group.actual && group.actual.path).toLowerCase());
    indices.sort((a, b) => (keys[a] < keys[b] ? -1 : keys[a] > keys[b] ? 1 : a - b));
  }
  return indices;
}

const RUN = 4096; // indices sorted in one piece before the runs are merged

// orderGroups(groups, "space", byGroup), worked out in tasks of a few tens of milliseconds, so
// that the page stays responsive while a hundred thousand groups are put in order: the keys a
// slice at a time, then runs of RUN indices sorted one each, then merged pairwise.
export async function orderBySpaceInSlices(groups, byGroup) {
  const count = groups.length;
  const pause = workSlices();
  const keys = new Float64Array(count);
  for (let index = 0; index < count; index += 1) {
    keys[index] = groupSpace(groups[index], byGroup);
    if (index % 1024 === 1023) await pause();
  }
  let order = Uint32Array.from(keys, (_, index) => index);
  for (let start = 0; start < count; start += RUN) {
    order.subarray(start, start + RUN).sort((a, b) => keys[b] - keys[a] || a - b);
    await pause();
  }
  let merged = new Uint32Array(count);
  for (let width = RUN; width < count; width *= 2) {
    for (let start = 0; start < count; start += 2 * width) {
      mergeRuns(order, merged, start, Math.min(start + width, count), Math.min(start + 2 * width, count), keys);
      await pause();
    }
    [order, merged] = [merged, order];
  }
  return Array.from(order);
}

// Merges the sorted runs from[low, middle) and from[middle, high) into `to`, largest key first;
// on equal keys the left run, whose indices are all smaller, goes first.
function mergeRuns(from, to, low, middle, high, keys) {
  let left = low;
  let right = middle;
  for (let at = low; at < high; at += 1) {
    if (right >= high || (left < middle && keys[from[left]] >= keys[from[right]])) to[at] = from[left++];
    else to[at] = from[right++];
  }
}

// Keeps each order asked for, by what it was computed from.
export class OrderCache {
  constructor() {
    this.made = new Map(); // sort -> {count, byGroup, indices}
  }

  get(groups, sort, byGroup) {
    const made = this.made.get(sort);
    if (made && made.count === groups.length && (sort !== "space" || made.byGroup === byGroup)) return made.indices;
    const indices = orderGroups(groups, sort, byGroup);
    this.made.set(sort, { count: groups.length, byGroup, indices });
    return indices;
  }

  // Keeps `indices` as the order `sort` of `groups` with `byGroup`, worked out elsewhere.
  put(groups, sort, byGroup, indices) {
    this.made.set(sort, { count: groups.length, byGroup, indices });
  }
}
