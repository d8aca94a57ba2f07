// The orders the group list can be read in. Each order is a list of indices into the groups
// in report order; the page keeps the last one it computed until the groups or their space
// figures change, so switching back and forth sorts nothing twice.
import { fileName } from "../ui.js";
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
}
