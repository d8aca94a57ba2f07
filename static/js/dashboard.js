// Dashboard: the latest scan's figures and file types, and every stored scan.
import * as api from "./api.js";
import { spaceLine } from "./space.js";
import { $, cloneTemplate, formatCount, formatScanId, humanBytes, plural, setText, showError } from "./ui.js";

const state = { dashboard: null, scans: [], error: null, storage: null };

function render() {
  $("dashboard-loading").hidden = true;
  if (state.error) showError($("dashboard-error"), state.error, "The dashboard could not be loaded:");
  const latest = state.dashboard && state.dashboard.latest_scan;
  $("empty-state").hidden = Boolean(latest) || Boolean(state.error);
  $("new-scan-link").hidden = !$("empty-state").hidden; // the empty state has its own, larger call
  $("latest").hidden = !latest;
  $("history").hidden = state.scans.length === 0;
  if (latest) renderLatest(latest, state.dashboard.totals, state.dashboard.extensions);
  renderScanList();
}

function renderLatest(latest, totals, extensions) {
  const folders = Array.isArray(latest.scan_folders) ? latest.scan_folders.join(", ") : "";
  setText($("latest-meta"), `${formatScanId(latest.scan_id)} · ${folders}`);
  $("latest-results-link").href = resultsUrl(latest.scan_id);
  for (const figure of document.querySelectorAll("[data-figure]")) {
    const value = totals[figure.dataset.figure];
    setText(figure, typeof value === "number" ? formatCount(value) : value);
  }
  renderChart(extensions || []);
  $("space-line").hidden = !state.storage;
  if (state.storage) setText($("space-line"), spaceLine(state.storage));
}

function renderChart(extensions) {
  const chart = $("extension-chart");
  chart.replaceChildren();
  $("chart-empty").hidden = extensions.length > 0;
  const largest = Math.max(1, ...extensions.map((entry) => entry.count));
  for (const entry of extensions) {
    const bar = cloneTemplate("bar-template");
    const label = entry.extension === "[no extension]" ? "no extension" : `.${entry.extension}`;
    setText(bar.querySelector(".bar-label"), label);
    setText(bar.querySelector(".bar-value"), plural(entry.count, "file"));
    // A CSSOM property, which the page's content security policy allows (a style attribute it would not).
    bar.querySelector(".bar-fill").style.width = `${Math.max(2, (entry.count / largest) * 100)}%`;
    chart.append(bar);
  }
}

function renderScanList() {
  const list = $("scan-list");
  list.replaceChildren();
  for (const scan of state.scans) {
    const item = cloneTemplate("scan-item-template");
    const link = item.querySelector(".scan-link");
    link.href = resultsUrl(scan.scan_id);
    setText(link.querySelector(".scan-when"), formatScanId(scan.scan_id));
    setText(item.querySelector(".scan-folders"), (scan.scan_folders || []).join(", "));
    setText(
      item.querySelector(".scan-figures"),
      `${plural(scan.total_files, "file")} · ${plural(scan.duplicate_group_count, "group")} · ` +
        `${humanBytes(scan.estimated_vault_bytes)} to recover`,
    );
    list.append(item);
  }
}

const resultsUrl = (scanId) => `/results?${new URLSearchParams({ scan_id: scanId })}`;

async function init() {
  try {
    const [dashboard, scans] = await Promise.all([api.getDashboard(), api.listScans()]);
    state.dashboard = dashboard;
    state.scans = Array.isArray(scans.scans) ? scans.scans : [];
  } catch (error) {
    state.error = error;
  }
  render();
  const latest = state.dashboard && state.dashboard.latest_scan;
  if (!latest) return;
  try {
    state.storage = await api.getStorage(latest.scan_id);
    render();
  } catch {
    // The scan's own figures stand alone.
  }
}

init();
