// The preview dialog (images, PDFs, audio and video inline; the beginning of a text file;
// facts otherwise) and revealing a file in the file manager.
import * as api from "../api.js";
import { $, clearError, fileName, setPath, setText, showError, whileBusy } from "../ui.js";
import { state } from "./state.js";

export async function openPreview(path, opener) {
  const dialog = $("preview-dialog");
  state.preview = { path, opener };
  setText($("preview-title"), fileName(path));
  $("preview-body").replaceChildren(listItemless("Loading preview…"));
  $("preview-meta").replaceChildren();
  clearError($("preview-error"));
  if (!dialog.open) dialog.showModal();
  try {
    const data = await api.getPreview(state.scanId, path);
    if (state.preview && state.preview.path === path) renderPreview(path, data);
  } catch (error) {
    $("preview-body").replaceChildren();
    showError($("preview-error"), error, "No preview:");
  }
}

function listItemless(text) {
  const p = document.createElement("p");
  p.className = "muted";
  p.textContent = text;
  return p;
}

function renderPreview(requested, data) {
  setText($("preview-title"), data.name);
  const url = api.previewContentUrl(state.scanId, requested);
  let content;
  if (data.kind === "image") {
    content = document.createElement("img");
    content.alt = `Preview of ${data.name}`;
    content.src = url;
  } else if (data.kind === "pdf") {
    content = document.createElement("iframe");
    content.title = `PDF preview of ${data.name}`;
    content.src = url;
  } else if (data.kind === "video" || data.kind === "audio") {
    content = document.createElement(data.kind);
    content.controls = true;
    content.preload = "metadata";
    content.src = url;
  } else if (data.kind === "text") {
    content = document.createElement("pre");
    content.className = "snippet";
    content.tabIndex = 0;
    content.setAttribute("aria-label", `Beginning of ${data.name}`);
    content.textContent = data.snippet || "(empty file)";
  } else {
    content = listItemless("There is no preview for this kind of file. Reveal it in Finder to open it.");
  }
  content.classList.add("preview-content", `preview-${data.kind}`);
  $("preview-body").replaceChildren(content);
  const meta = [["Size", data.size_label], ["Type", data.content_type], ["Location", data.path]];
  if (data.path !== requested && data.path.includes(`/${$("preview-dialog").dataset.vaultFolder}/`)) meta.push(["Note", "This file was moved to the vault; you are seeing the vault copy."]);
  $("preview-meta").replaceChildren(...meta.flatMap(([term, value]) => {
    const dt = document.createElement("dt");
    const dd = document.createElement("dd");
    dt.textContent = term;
    if (term === "Location") setPath(dd, value);
    else dd.textContent = value;
    return [dt, dd];
  }));
}

export async function reveal(path, button) {
  clearError($("action-error"));
  try {
    await whileBusy(button, () => api.revealInFinder(state.scanId, path));
  } catch (error) {
    const box = $("preview-dialog").open ? $("preview-error") : $("action-error");
    showError(box, error, "Could not reveal the file:");
  }
}
