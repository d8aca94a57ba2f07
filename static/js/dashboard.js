// Dashboard: the latest scan's figures, where its space to get back lies (by file type and by
// folder), its file types, and every stored scan.
import * as api from "./api.js";
import { FILE_TYPES, fileTypeNamed, fileTypeOfGroup } from "./file_types.js";
import { FolderTally } from "./folders.js";
import { duplicateSpace, groupSpace, spaceLine } from "./space.js";
import {
  $, cloneTemplate, fileName, formatCount, formatScanId, humanBytes, parentFolder, plural, setText, showError, showMissingFolders,
} from "./ui.js";

const FOLDER_BARS = 8;

// `charts`: {types: [{key, label, bytes}], folders: [{path, bytes, groups}]} once known.
// `storage`: what the space line needs ({duplicate_bytes, reclaimable_bytes}), from the scan's
// overview, or from its storage answer where no overview is offered.
// `backByScan`: scan id to what its purge would free, as each scan's overview arrives.
const state = {
  dashboard: null, scans: [], error: null, storage: null, charts: null, chartsStatus: "", backByScan: new Map(),
};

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
  showMissingFolders($("missing-notice"), latest);
  for (const figure of document.querySelectorAll("[data-figure]")) {
    const value = totals[figure.dataset.figure];
    setText(figure, typeof value === "number" ? formatCount(value) : value);
  }
  renderChart(extensions || []);
  renderSpaceCharts(latest.scan_id);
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

function renderSpaceCharts(scanId) {
  setText($("space-charts-status"), state.chartsStatus);
  const charts = state.charts;
  $("space-charts").hidden = !charts || charts.types.length === 0;
  if (!charts) return;
  // A mark for the benchmark of large scans (performance.getEntriesByName).
  if (performance.getEntriesByName("quillmere:bars").length === 0) performance.mark("quillmere:bars");
  fillSpaceBars($("type-chart"), charts.types.map((type) => ({
    label: type.label, title: type.label, bytes: type.bytes, href: resultsUrl(scanId, { type: type.key }),
  })));
  fillSpaceBars($("folder-chart"), charts.folders.map((folder) => ({
    // The last two names say which folder it is; the whole path is its title.
    label: `${fileName(parentFolder(folder.path))}/${fileName(folder.path)}`, title: folder.path, bytes: folder.bytes,
    href: resultsUrl(scanId, { folder: folder.path }), note: plural(folder.groups, "group"),
  })));
}

function fillSpaceBars(chart, bars) {
  const largest = Math.max(1, ...bars.map((bar) => bar.bytes));
  chart.replaceChildren(...bars.map((entry) => {
    const bar = cloneTemplate("space-bar-template");
    const link = bar.querySelector(".bar-label");
    setText(link, entry.label);
    link.title = entry.title;
    link.href = entry.href;
    setText(bar.querySelector(".bar-value"), entry.note ? `${humanBytes(entry.bytes)} · ${entry.note}` : humanBytes(entry.bytes));
    bar.querySelector(".bar-fill").style.width = `${Math.max(1, (entry.bytes / largest) * 100)}%`;
    return bar;
  }));
}

// The bars from the scan's overview, a small answer the server keeps per scan. False where the
// server offers none.
async function loadOverview(scan) {
  const overview = await api.whereOffered(() => api.getOverview(scan.scan_id));
  if (!overview) return false;
  state.storage = overview;
  state.charts = {
    types: (overview.by_type || []).map((type) => ({ ...fileTypeNamed(type.type), bytes: type.bytes }))
      .filter((type) => type.bytes > 0).sort((a, b) => b.bytes - a.bytes),
    folders: (overview.by_folder || []).slice(0, FOLDER_BARS)
      .map((folder) => ({ path: folder.folder, bytes: folder.bytes, groups: folder.groups })),
  };
  return true;
}

// Where no overview is offered: reads the latest scan's groups once, totalling what each file type and each folder gives back.
async function loadSpaceCharts(scan) {
  const byGroup = state.storage ? new Map((state.storage.groups || []).map((g) => [g.group_id, g])) : null;
  const types = new Map(FILE_TYPES.map((type) => [type.key, 0]));
  const folders = new FolderTally(scan.scan_folders, (group, record) => duplicateSpace(group, record, byGroup));
  state.chartsStatus = "Adding up where the space lies…";
  render();
  await api.streamGroups(scan.scan_id, (batch) => {
    for (const group of batch) {
      const type = fileTypeOfGroup(group);
      types.set(type, types.get(type) + groupSpace(group, byGroup));
      folders.add(group);
    }
  });
  state.charts = {
    types: FILE_TYPES.map((type) => ({ ...type, bytes: types.get(type.key) }))
      .filter((type) => type.bytes > 0).sort((a, b) => b.bytes - a.bytes),
    folders: folders.top(FOLDER_BARS),
  };
  state.chartsStatus = "";
}

// What each listed scan's purge would free, one overview after the other; a scan whose
// overview cannot be had keeps the size of its duplicates.
async function loadScanFigures() {
  for (const scan of state.scans) {
    if (state.backByScan.has(scan.scan_id)) continue;
    try {
      const overview = await api.getOverview(scan.scan_id);
      state.backByScan.set(scan.scan_id, overview.reclaimable_bytes);
    } catch {
      continue;
    }
    renderScanList();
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
    const back = state.backByScan.get(scan.scan_id);
    setText(
      item.querySelector(".scan-figures"),
      `${plural(scan.total_files, "file")} · ${plural(scan.duplicate_group_count, "group")} · ` +
        (back === undefined ? `${humanBytes(scan.estimated_vault_bytes)} in duplicates` : `${humanBytes(back)} to get back`),
    );
    list.append(item);
  }
}

const resultsUrl = (scanId, filters = {}) => `/results?${new URLSearchParams({ scan_id: scanId, ...filters })}`;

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
  let offered = false;
  try {
    offered = await loadOverview(latest);
  } catch (error) {
    state.chartsStatus = `Where the space lies could not be worked out: ${error.message}`;
    render();
    return;
  }
  if (offered) {
    state.backByScan.set(latest.scan_id, state.storage.reclaimable_bytes);
    render();
    await loadScanFigures();
    return;
  }
  try {
    state.storage = await api.getStorage(latest.scan_id);
    state.backByScan.set(latest.scan_id, state.storage.reclaimable_bytes);
    render();
  } catch {
    // The scan's own figures stand alone, and the bars count the duplicates' sizes.
  }
  try {
    await loadSpaceCharts(latest);
  } catch (error) {
    state.chartsStatus = `Where the space lies could not be worked out: ${error.message}`;
  }
  render();
}

init();
