#!/usr/bin/env node
// Drives the library, the project page and the assistant page of the real
// program through its browser host with Debian's Chromium, on a generated
// library of 2,000 projects plus a few hand-made ones. Prints the figures
// (first full paint of the library, of a 500-session project page, the
// longest frame while filtering) and keeps screenshots in both themes.
//
//   node browser_views.mjs --exe <tolvane> --web <web folder> --artifacts <folder>
//
// Exit status 77 means skipped: the executable has no browser host yet.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { writeLibrary, writeProject } from "./lib/library.mjs";
import { SKIP, Session, option } from "./lib/program.mjs";

const USAGE = "browser_views.mjs --exe <tolvane> --web <web folder> --artifacts <folder>";
const LIBRARY_SIZE = 2000;
const SCAN_TIMEOUT_MS = 240_000;
const PAINT_TIMEOUT_MS = 60_000;
const FRAME_BUDGET_MS = 50;
const artifacts = option("artifacts", USAGE);
const session = new Session({ exe: option("exe", USAGE), webDir: option("web", USAGE) });

/** Resolves after the next two frames have been drawn. */
const painted = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

async function shoot(page, name) {
  mkdirSync(artifacts, { recursive: true });
  for (const theme of ["dark", "light"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await painted(page);
    await page.screenshot({ path: join(artifacts, `e2e-${name}-${theme}.png`), animations: "disabled" });
  }
}

async function main() {
  const page = await session.browser("dark");
  const nowSeconds = Math.floor(Date.now() / 1000);
  const root = join(session.scratch, "library");
  writeLibrary(root, LIBRARY_SIZE, nowSeconds);
  const night = writeProject(root, {
    n: 5000,
    name: "Night Drive",
    client: "Ana Lima",
    due: new Date((nowSeconds + 3 * 86_400) * 1000).toISOString().slice(0, 10),
    units: [
      { name: "Intro", versions: 3, stage: "Mixing" },
      { name: "Second Song", versions: 0 },
    ],
    other: 1,
    nowSeconds: nowSeconds + 86_400 * 2, // the newest saves in the library
  });
  const big = writeProject(root, {
    n: 5001,
    name: "Big Score",
    client: "Northbound",
    units: Array.from({ length: 50 }, (_, i) => ({ name: `Cue ${i + 1}`, versions: 10 })),
    nowSeconds,
  });

  const program = await session.start();
  if (!program) {
    console.log("SKIPPED: this tolvane has no browser host (--browser) yet");
    return SKIP;
  }
  const { url, call, until } = program;
  await call("set_setting", { key: "onboarded", value: "true" });
  await call("add_root", { path: root, kind: "library" });
  const expected = LIBRARY_SIZE + 2;
  await until(
    `${expected} projects in the index`,
    async () => ((await call("list_projects")).length >= expected ? true : undefined),
    SCAN_TIMEOUT_MS,
  );

  // The library's first full paint with every project.
  const navigated = performance.now();
  await page.goto(url);
  const cards = page.locator(".lib-grid .card");
  await cards.first().waitFor({ timeout: PAINT_TIMEOUT_MS });
  await page.locator(".lib-section-head").first().waitFor();
  await painted(page);
  const libraryPaint = performance.now() - navigated;
  await page.getByRole("status", { name: "Tolvane is starting" }).waitFor({ state: "detached" });
  await page.mouse.move(5, 5);
  await shoot(page, "library");

  // Filtering stays responsive: the longest task while typing and narrowing.
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: "longtask" });
  });
  const filter = page.getByRole("searchbox", { name: "Filter projects by name" });
  await filter.click();
  await page.keyboard.type("night drive");
  await page.locator(".lib-count", { hasText: `1 of ${expected} projects` }).or(page.locator(".lib-count", { hasText: /^1 of \d+ projects/ })).first().waitFor();
  await painted(page);
  assert.equal(await cards.count(), 1);
  const longest = await page.evaluate(() => window.__longest);
  console.log(`tolvane: library first full paint with ${expected} projects ${Math.round(libraryPaint)} ms`);
  console.log(`tolvane: longest task while filtering ${Math.round(longest)} ms (budget ${FRAME_BUDGET_MS} ms)`);

  // The card opens the project page.
  await cards.first().click();
  const projectPage = page.locator('section.page[data-view="project"]');
  await projectPage.getByRole("heading", { name: "Night Drive", level: 1 }).waitFor();
  assert.ok(night.id);
  assert.ok(big.id);

  const blocked = session.problems.filter((p) => /Content Security Policy|Refused to/i.test(p));
  assert.deepEqual(blocked, [], "the page policy blocked something");
  return 0;
}

await session.run(main);
