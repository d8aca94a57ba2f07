// Chromium (Debian's; Google Chrome on a Mac) driven by playwright-core, one browser per test
// file and a fresh context per test. Every page visited is saved as a screenshot under
// tests/browser/output/, and everything the page reports as an error (script errors, blocked
// content, alerts) is kept so that a test can insist there was none.
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { chromium } from "playwright-core";
import { ROOT } from "./quillmere.js";

export const OUTPUT_DIR = path.join(ROOT, "tests", "browser", "output");

// QUILLMERE_CHROMIUM, else Debian's Chromium, else on a Mac Google Chrome or Chromium as
// installed in /Applications.
function browserProgram() {
  if (process.env.QUILLMERE_CHROMIUM) return process.env.QUILLMERE_CHROMIUM;
  if (process.platform !== "darwin") return "/usr/bin/chromium";
  const candidates = [
    "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome",
    "/Applications/Chromium.app/Contents/MacOS/Chromium",
  ];
  return candidates.find((candidate) => existsSync(candidate)) ?? candidates[0];
}

export async function launchBrowser() {
  // Playwright gives every launch a fresh temporary profile (its own --user-data-dir).
  return chromium.launch({
    executablePath: browserProgram(),
    headless: true,
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
      "--disable-sync", "--no-first-run",
    ],
  });
}

// A page in a context of its own. `problems` collects console errors, uncaught exceptions
// and JavaScript dialogs (an alert means a hostile name ran as script).
export async function openPage(browser, { width = 1280, height = 900, colorScheme = "light" } = {}) {
  const context = await browser.newContext({ viewport: { width, height }, colorScheme });
  const page = await context.newPage();
  page.setDefaultTimeout(15000);
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error" && !isAnswer404(message)) problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`exception: ${error.message}`));
  page.on("dialog", async (dialog) => {
    problems.push(`dialog: ${dialog.type()} ${dialog.message()}`);
    await dialog.dismiss();
  });
  return { page, context, problems };
}

// Routes whose 404 is an answer the page expects, which Chromium still logs as an error: the
// progress of an action when none runs, and the routes a page uses only where offered.
const ANSWER_404_ROUTES = [/\/api\/scan\/[^/]+\/action-progress$/, /\/api\/scan\/[^/]+\/overview$/, /\/api\/check-folder$/];

function isAnswer404(message) {
  const url = new URL(message.location().url || "about:blank");
  return / 404 /.test(message.text()) && ANSWER_404_ROUTES.some((route) => route.test(url.pathname));
}

// A full-page picture, taken from the top so that the sticky review bar sits in its place;
// while a modal dialog is open, the screen as the user sees it. With
// QUILLMERE_SCREENSHOTS=all every page is also saved at 360 pixels and at desktop width, in
// the light and the dark scheme, for looking the design over.
export async function screenshot(page, name) {
  await mkdir(OUTPUT_DIR, { recursive: true });
  await shoot(page, name);
  if (process.env.QUILLMERE_SCREENSHOTS !== "all") return;
  const viewport = page.viewportSize();
  const scheme = await page.evaluate(() => (matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light"));
  for (const [width, size] of [[360, "narrow"], [1280, "wide"]]) {
    for (const colorScheme of ["light", "dark"]) {
      await page.setViewportSize({ width, height: 800 });
      await page.emulateMedia({ colorScheme });
      await shoot(page, `variants/${name}-${size}-${colorScheme}`);
    }
  }
  await page.setViewportSize(viewport);
  await page.emulateMedia({ colorScheme: scheme });
}

async function shoot(page, name) {
  const file = path.join(OUTPUT_DIR, `${name}.png`);
  await mkdir(path.dirname(file), { recursive: true });
  const modal = await page.evaluate(() => document.querySelector("dialog:modal") !== null);
  if (!modal) await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: file, fullPage: !modal });
}

// How many pixels the page is wider than the screen: 0 when nothing runs off to the side.
export const overflowWidth = (page) =>
  page.evaluate(() => Math.max(0, document.documentElement.scrollWidth - window.innerWidth));
