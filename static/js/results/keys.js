// The review keys: j/k and the arrow keys move between the groups of the page (and on to the
// next or previous page), a approves, i ignores, p previews the first duplicate, / searches
// and ? lists the keys. No key acts while the user types in a field, while a dialog is open,
// or together with a modifier, so the browser's and the system's own shortcuts keep working.
import { $ } from "../ui.js";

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

// The card holding the focus, or null.
export const focusedCard = () => document.activeElement && document.activeElement.closest?.(".group-card");

// `handlers` maps each action to a function of the focused card (null when none is focused).
export function bindKeys(handlers) {
  document.addEventListener("keydown", (event) => {
    const action = keyAction(event, event.target);
    if (!action || (action !== "help" && $("panel-groups").hidden)) return;
    event.preventDefault();
    handlers[action](focusedCard());
  });
}
