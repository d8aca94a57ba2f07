// Debian's Chromium driven by playwright-core, one browser per test file and a fresh context
// per test. Every page visited is saved as a screenshot under tests/browser/output/, and
// everything the page reports as an error (script errors, blocked content, alerts) is kept
// so that a test can insist there was none.
import { mkdir } from "node:fs/promises";
import path from "node:path";
import { chromium } from "playwright-core";
import { ROOT } from "./quillmere.js";

export const OUTPUT_DIR = path.join(ROOT, "tests", "browser", "output");

export async function launchBrowser() {
  // Playwright gives every launch a fresh temporary profile (its own --user-data-dir).
  return chromium.launch({
    executablePath: process.env.QUILLMERE_CHROMIUM || "/usr/bin/chromium",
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
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`exception: ${error.message}`));
  page.on("dialog", async (dialog) => {
    problems.push(`dialog: ${dialog.type()} ${dialog.message()}`);
    await dialog.dismiss();
  });
  return { page, context, problems };
}

export async function screenshot(page, name) {
  await mkdir(OUTPUT_DIR, { recursive: true });
  await page.screenshot({ path: path.join(OUTPUT_DIR, `${name}.png`), fullPage: true });
}
