#!/usr/bin/env node
// How quickly the big library's views answer in Chromium, beside their
// references in the same run: the real program's browser host over
// generated libraries, read through the views' own performance marks.
//
//   library   navigation to the first card painted, 2,002 projects, beside
//             the empty library's first content (page load, and the view's
//             own part from its first render)
//   filter    a keystroke in the library's name filter to the new list painted
//   palette   a keystroke in the palette to its projects and sessions painted,
//             with 2,002 projects beside the empty library
//   project   navigation to the project page painted, 500 sessions beside a
//             project without sessions
//
// Each figure is the median of several runs, the big and the empty side
// taking turns. Not a test: nothing fails on a slow figure. Run it by hand
// (or `cmake --build build --target browser_views_bench`):
//
//   taskset -c 2-7 node tests/bench/browser_views_bench.mjs --exe build/tolvane --web web [--runs 7]
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { performance } from "node:perf_hooks";
import { writeLibrary, writeProject } from "../e2e/lib/library.mjs";
import { painted } from "../e2e/lib/pages.mjs";
import { Session, option } from "../e2e/lib/program.mjs";

const USAGE = "browser_views_bench.mjs --exe <tolvane> --web <web folder> [--runs N]";
const LIBRARY_SIZE = 2000;
const SCAN_TIMEOUT_MS = 300_000;
const MARK_TIMEOUT_MS = 60_000;
// Typing speed of a quick typist, and the pause that lets a page's loads settle.
const KEY_DELAY_MS = 120;
const SETTLE_MS = 400;
const BUDGET = { libraryRatio: 1.2, keystrokeMs: 50, projectMs: 300 };
const runsAt = process.argv.indexOf("--runs");
const RUNS = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 7;
const exe = resolve(option("exe", USAGE));
const webDir = resolve(option("web", USAGE));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const mid = s.length >> 1;
  return s.length % 2 ? s[mid] : (s[mid - 1] + s[mid]) / 2;
};
const ms = (x) => `${Math.round(x)} ms`;
const settle = () => new Promise((r) => setTimeout(r, SETTLE_MS));

/** The durations of the measures named `tolvane:<name>` so far, and their end times. */
const measures = (page, name) =>
  page.evaluate(
    (n) => performance.getEntriesByName(`tolvane:${n}`, "measure").map((e) => ({ duration: e.duration, end: e.startTime + e.duration, q: e.detail?.q })),
    name,
  );

/**
 * Waits until there are at least `count` measures named `name`, from inside
 * the page (an observer, so nothing polls the page meanwhile); returns the newest.
 */
async function awaitMeasure(page, name, count) {
  await page.evaluate(
    ([n, c, timeout]) =>
      new Promise((resolve, reject) => {
        const full = `tolvane:${n}`;
        const enough = () => performance.getEntriesByName(full, "measure").length >= c;
        if (enough()) return resolve();
        const timer = setTimeout(() => reject(new Error(`no ${full} measure within ${timeout} ms`)), timeout);
        new PerformanceObserver((list, observer) => {
          if (!enough()) return;
          observer.disconnect();
          clearTimeout(timer);
          resolve();
        }).observe({ type: "measure" });
      }),
    [name, count, MARK_TIMEOUT_MS],
  );
  const all = await measures(page, name);
  return all[all.length - 1];
}

async function startProgram(session, root) {
  const page = await session.browser("light");
  const program = await session.start();
  if (!program) throw new Error("this tolvane has no browser host (--browser)");
  await program.call("set_setting", { key: "onboarded", value: "true" });
  await program.call("add_root", { path: root, kind: "library" });
  return { session, page, program };
}

/**
 * A fresh load of the window in a new tab (so the last load's memory is not
 * collected during this one): the library's first content, from navigation
 * and from the view's first render.
 */
async function loadLibrary(side) {
  const { session, program } = side;
  const old = side.page;
  side.page = await session.context.newPage();
  session.watch(side.page);
  await old.close();
  const page = side.page;
  await page.goto(program.url);
  const m = await awaitMeasure(page, "library", 1);
  return { fromNavigation: m.end, fromView: m.duration };
}

/** Types `text` into a focused field key by key; the durations of the named measure for the keystrokes. */
async function typeMeasured(page, name, text) {
  const before = (await measures(page, name)).length;
  await page.keyboard.type(text, { delay: KEY_DELAY_MS });
  // The last keystroke's result is measured last (one a later key overtook is not measured).
  await page.waitForFunction(
    ([n, q]) => performance.getEntriesByName(`tolvane:${n}`, "measure").some((e) => e.detail?.q === q),
    [name, text],
    { timeout: MARK_TIMEOUT_MS },
  );
  await settle();
  return (await measures(page, name)).slice(before);
}

async function filterKeystrokes({ page }) {
  await page.getByRole("searchbox", { name: "Filter projects by name" }).click();
  return (await typeMeasured(page, "library-filter", "album 01")).map((m) => m.duration);
}

async function paletteKeystrokes({ page }) {
  await page.keyboard.press("Control+KeyK");
  await page.getByRole("dialog", { name: "Search" }).waitFor();
  const keys = await typeMeasured(page, "palette-search", "feature 01");
  await page.keyboard.press("Escape");
  // The first keystroke comes as soon as the palette shows, before it may have its list.
  return { first: keys.filter((m) => m.q === "f").map((m) => m.duration), rest: keys.filter((m) => m.q !== "f").map((m) => m.duration) };
}

/** The project page from the navigate event to its first paint, after a light page. */
async function openProject({ page, program }, id) {
  await program.call("show_main", { route: "templates" });
  await page.locator('section.page[data-view="templates"], [data-view="templates"]').first().waitFor().catch(() => {});
  await settle();
  const count = (await measures(page, "project")).length;
  await program.call("show_main", { route: `project:${id}` });
  return (await awaitMeasure(page, "project", count + 1)).duration;
}

async function main() {
  const big = new Session({ exe, webDir });
  const empty = new Session({ exe, webDir });
  try {
    const nowSeconds = Math.floor(Date.now() / 1000);
    const bigRoot = join(big.scratch, "library");
    const emptyRoot = join(empty.scratch, "library");
    let made = performance.now();
    writeLibrary(bigRoot, LIBRARY_SIZE, nowSeconds);
    const score = writeProject(bigRoot, {
      n: 5001,
      name: "Big Score",
      client: "Northbound",
      units: Array.from({ length: 50 }, (_, i) => ({ name: `Cue ${i + 1}`, versions: 10 })),
      nowSeconds,
    });
    const bare = writeProject(bigRoot, { n: 5002, name: "Bare Score", client: "Northbound", units: [], nowSeconds });
    mkdirSync(emptyRoot, { recursive: true });
    console.log(`tolvane: wrote ${LIBRARY_SIZE + 2} projects in ${ms(performance.now() - made)}`);

    made = performance.now();
    const sides = { big: await startProgram(big, bigRoot), empty: await startProgram(empty, emptyRoot) };
    const expected = LIBRARY_SIZE + 2;
    await sides.big.program.until(
      `${expected} projects in the index`,
      async () => ((await sides.big.program.call("list_projects")).length >= expected ? true : undefined),
      SCAN_TIMEOUT_MS,
    );
    console.log(`tolvane: indexed in ${ms(performance.now() - made)}; ${RUNS} runs`);

    const figures = { library: { big: [], empty: [] }, view: { big: [], empty: [] }, palette: { big: [], empty: [] },
      paletteFirst: { big: [], empty: [] }, filter: [], project: { big: [], empty: [] } };
    for (let run = 0; run < RUNS; run++) {
      const order = run % 2 ? ["empty", "big"] : ["big", "empty"];
      for (const side of order) {
        const library = await loadLibrary(sides[side]);
        figures.library[side].push(library.fromNavigation);
        figures.view[side].push(library.fromView);
        await painted(sides[side].page);
        await settle();
        if (side === "big") figures.filter.push(...(await filterKeystrokes(sides.big)));
        const palette = await paletteKeystrokes(sides[side]);
        figures.palette[side].push(...palette.rest);
        figures.paletteFirst[side].push(...palette.first);
      }
      for (const [side, id] of run % 2 ? [["empty", bare.id], ["big", score.id]] : [["big", score.id], ["empty", bare.id]]) {
        figures.project[side].push(await openProject(sides.big, id));
      }
      process.stdout.write(".");
    }
    process.stdout.write("\n");

    const f = figures;
    const lib = median(f.library.big) / median(f.library.empty);
    console.log(`tolvane: library first card, ${expected} projects: ${ms(median(f.library.big))} from navigation ` +
      `(empty library ${ms(median(f.library.empty))}, ${lib.toFixed(2)}x, goal ${BUDGET.libraryRatio}x)`);
    console.log(`tolvane: library view's own part (first render to first card): ${ms(median(f.view.big))} ` +
      `(empty library ${ms(median(f.view.empty))})`);
    console.log(`tolvane: filter keystroke to list painted: median ${ms(median(f.filter))}, max ${ms(Math.max(...f.filter))} ` +
      `over ${f.filter.length} keystrokes (goal ${BUDGET.keystrokeMs} ms)`);
    console.log(`tolvane: palette keystroke to result painted: median ${ms(median(f.palette.big))}, max ${ms(Math.max(...f.palette.big))} ` +
      `(empty library median ${ms(median(f.palette.empty))}, goal ${BUDGET.keystrokeMs} ms)`);
    console.log(`tolvane: palette first keystroke as it opens: median ${ms(median(f.paletteFirst.big))} ` +
      `(empty library ${ms(median(f.paletteFirst.empty))})`);
    console.log(`tolvane: project page, 500 sessions: ${ms(median(f.project.big))} ` +
      `(no sessions ${ms(median(f.project.empty))}, goal ${BUDGET.projectMs} ms)`);
    return 0;
  } finally {
    await big.stop().catch(() => {});
    await empty.stop().catch(() => {});
  }
}

main().then(
  (status) => process.exit(status),
  (err) => {
    console.error(err?.stack ?? String(err));
    process.exit(1);
  },
);
