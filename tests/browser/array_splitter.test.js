// The results page reads the groups of a large scan while they arrive; the splitter must cut
// them out right wherever the network splits the text.
import assert from "node:assert/strict";
import { test } from "node:test";
import { ArraySplitter } from "../../static/js/api.js";

const groups = [
  { group_id: "group_001", reason: 'braces { [ ] } and "quotes" in text', actual: { path: "/a\\b/{x}.txt" } },
  { group_id: "group_002", duplicates: [{ path: "/\u00e9t\u00e9/]" }, { path: "/b" }], empty: [] },
  { group_id: "group_003", nested: { deeper: [[1, 2], { three: "}" }] } },
];
const text = JSON.stringify({ groups }, null, 2);

test("every element is cut out whole, wherever the text is split", () => {
  for (let cut = 0; cut <= text.length; cut += 1) {
    const splitter = new ArraySplitter();
    const items = [...splitter.push(text.slice(0, cut)), ...splitter.push(text.slice(cut))];
    assert.deepEqual(items.map((item) => JSON.parse(item)), groups, `split at ${cut}`);
    assert.equal(splitter.complete(), true);
  }
});

test("one character at a time, an empty list, and an answer cut short", () => {
  const splitter = new ArraySplitter();
  const items = [];
  for (const c of text) items.push(...splitter.push(c));
  assert.equal(items.length, 3);

  const empty = new ArraySplitter();
  assert.deepEqual(empty.push('{\n  "groups": []\n}'), []);
  assert.equal(empty.complete(), true);

  const short = new ArraySplitter();
  short.push(text.slice(0, text.length - 5));
  assert.equal(short.complete(), false);
});
