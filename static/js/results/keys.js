// The review keys: j/k and the arrow keys move between the groups of the page (and on to the
// next or previous page), a approves, i ignores, p previews the first duplicate, / searches
// and ? lists the keys. No key acts while the user types in a field, while a dialog is open,
// or together with a modifier, so the browser's and the system's own shortcuts keep working.
import { $ } from "../ui.js";
import { decideGroup } from "./actions.js";
import { renderGroups } from "./lists.js";
import { openPreview } from "./preview.js";
import { pageCount, state } from "./state.js";

// Where keys type or choose: text fields, menus, and anything editable. A checkbox is no field.
const FIELD = "input:not([type='checkbox']):not([type='radio']), select, textarea, [contenteditable]:not([contenteditable='false'])";

// The action a key stands for, or "" when the key is not ours here. Arrow keys are taken only
// on a group card or the page itself, so menus, tabs and scrolling inside a control stay theirs.
export function keyAction(event, target) {
  if (event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented || event.isComposing) return "";
  if (target instanceof Element && target.closest(FIELD)) return "";
  if (document.querySelector("dialog[open]")) return "";
  const onCard = !(target instanceof Element) || target === document.body || target.closest(".group-card") !== null;
  switch (event.key) {
    case "j": return "next";
    case "k": return "previous";
    case "ArrowDown": return onCard ? "next" : "";
    case "ArrowUp": return onCard ? "previous" : "";
    case "a": return "approve";
    case "i": return "ignore";
    case "p": return "preview";
    case "/": return "search";
    case "?": return "help";
    default: return "";
  }
}

const cardsOnPage = () => [...$("group-list").querySelectorAll(".group-card")];

function focusCard(groupId, position) {
  const cards = cardsOnPage();
  const card = cards.find((c) => c.dataset.groupId === groupId) || cards[Math.min(position, cards.length - 1)];
  card?.focus();
}

function stepGroup(card, step) {
  const cards = cardsOnPage();
  const at = card ? cards.indexOf(card) + step : step > 0 ? 0 : cards.length - 1;
  if (at >= 0 && at < cards.length) {
    cards[at].focus();
    return;
  }
  const page = state.page + step;
  if (page < 0 || page >= pageCount(state.shown.length)) return;
  state.page = page;
  renderGroups();
  const drawn = cardsOnPage();
  drawn[step > 0 ? 0 : drawn.length - 1]?.focus();
}

async function decideByKey(card, approve) {
  const button = card && card.querySelector(approve ? ".approve-group" : ".ignore-group");
  if (!button || button.disabled) return;
  const position = cardsOnPage().indexOf(card);
  // The card keeps the focus: under a status filter the decided group leaves and the next one takes its place.
  if (await decideGroup(button, approve)) focusCard(card.dataset.groupId, position);
}

function previewByKey(card) {
  const row = card && card.querySelector('.member[data-role="duplicate"]');
  if (row) openPreview(row.dataset.path, card);
}

export function openKeys() {
  const opener = document.activeElement;
  const dialog = $("keys-dialog");
  dialog.addEventListener("close", () => opener && opener.isConnected && opener.focus(), { once: true });
  dialog.showModal();
}

const HANDLERS = {
  next: (card) => stepGroup(card, 1),
  previous: (card) => stepGroup(card, -1),
  approve: (card) => decideByKey(card, true),
  ignore: (card) => decideByKey(card, false),
  preview: previewByKey,
  search: () => $("group-search").focus(),
  help: openKeys,
};

// The card holding the focus, or null.
const focusedCard = () => document.activeElement && document.activeElement.closest?.(".group-card");

export function bindKeys() {
  document.addEventListener("keydown", (event) => {
    const action = keyAction(event, event.target);
    if (!action || (action !== "help" && $("panel-groups").hidden)) return;
    event.preventDefault();
    HANDLERS[action](focusedCard());
  });
}
