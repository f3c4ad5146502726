#!/usr/bin/env node
// Drives the library, the project page and the assistant page of the real
// program through its browser host with Debian's Chromium, on a generated
// library of 2,000 projects plus a few hand-made ones: the drawer gathering a
// sample into a project, a new project, and the assistant saving a version,
// filing a drop and importing a download through REAPER. Prints the figures
// (first full paint of the library, of a 500-session project page, the
// longest frame while filtering) and keeps screenshots in both themes.
//
//   node browser_views.mjs --exe <tolvane> --web <web folder> --artifacts <folder>
//
// Exit status 77 means skipped: the executable has no browser host yet.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { performance } from "node:perf_hooks";
import { writeWav } from "./lib/audio.mjs";
import { writeLibrary, writeProject } from "./lib/library.mjs";
import { painted, shoot as shootPage } from "./lib/pages.mjs";
import { SKIP, Session, option } from "./lib/program.mjs";
import { startReaper } from "./lib/reaper.mjs";

const USAGE = "browser_views.mjs --exe <tolvane> --web <web folder> --artifacts <folder>";
const LIBRARY_SIZE = 2000;
const SCAN_TIMEOUT_MS = 240_000;
const PAINT_TIMEOUT_MS = 60_000;
const FRAME_BUDGET_MS = 50;
const artifacts = option("artifacts", USAGE);
const session = new Session({ exe: option("exe", USAGE), webDir: option("web", USAGE) });

const shoot = (page, name) => shootPage(page, artifacts, name);

async function main() {
  const page = await session.browser("dark");
  const nowSeconds = Math.floor(Date.now() / 1000);
  const root = join(session.scratch, "library");
  writeLibrary(root, LIBRARY_SIZE, nowSeconds);
  // A sample every Intro uses, kept outside the project.
  const pad = join(session.scratch, "Samples", "pad.wav");
  writeWav(pad, { seconds: 1 });
  const night = writeProject(root, {
    n: 5000,
    name: "Night Drive",
    client: "Ana Lima",
    due: new Date((nowSeconds + 3 * 86_400) * 1000).toISOString().slice(0, 10),
    units: [
      { name: "Intro", versions: 3, stage: "Mixing", media: [pad] },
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

  // The inbox watches the Downloads folder when it is there at start.
  const downloads = join(session.scratch, "home", "Downloads");
  mkdirSync(downloads, { recursive: true });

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
  await page.locator(".lib-count", { hasText: `1 of ${expected} projects` }).waitFor();
  await painted(page);
  assert.equal(await cards.count(), 1);
  const longest = await page.evaluate(() => window.__longest);
  console.log(`tolvane: library first full paint with ${expected} projects ${Math.round(libraryPaint)} ms`);
  console.log(`tolvane: longest task while filtering ${Math.round(longest)} ms (budget ${FRAME_BUDGET_MS} ms)`);

  // The card opens the project page: units, the drawer's versions, notes and contents.
  const intro = join(night.dir, "Sessions", "01 Intro");
  await call("add_note", { path: join(intro, "Intro_v002.rpp"), body: "Vocals up", tag: "vox" });
  await call("add_note", { path: join(intro, "Intro_v003.rpp"), body: "Ready for mix", tag: null });
  await cards.first().click();
  const projectPage = page.locator('section.page[data-view="project"]');
  await projectPage.getByRole("heading", { name: "Night Drive", level: 1 }).waitFor();
  const units = projectPage.getByRole("grid", { name: "Songs" });
  await units.getByRole("row", { name: /Intro/ }).waitFor();
  await units.getByRole("row", { name: /Second Song/ }).getByRole("img", { name: "No session" }).waitFor();
  const drawer = projectPage.locator("aside.drawer");
  await drawer.getByRole("heading", { name: "Intro", exact: true }).waitFor();
  assert.equal(await drawer.locator(".tape .tick").count(), 3);
  await drawer.locator(".tick-label", { hasText: "vox" }).waitFor();
  await drawer.locator(".tick-label.newest", { hasText: "v003" }).waitFor();
  await drawer.getByRole("region", { name: "Notes" }).getByText("Ready for mix").waitFor();
  await drawer.getByRole("region", { name: "Session contents" }).getByText("5 tracks · 1 marker").waitFor();
  await drawer.getByText("90 BPM").waitFor();
  // A note added from the page shows at once.
  await drawer.getByRole("textbox", { name: "Note" }).fill("Bass too loud");
  await drawer.getByRole("button", { name: "Add note" }).click();
  await drawer.getByRole("region", { name: "Notes" }).getByText("Bass too loud").waitFor();
  // The sessions tab lists the sketch outside the songs.
  await projectPage.getByRole("tab", { name: "Other sessions (1)" }).click();
  await projectPage.getByRole("button", { name: /Sketch 1\.rpp/ }).waitFor();
  await projectPage.getByRole("tab", { name: "Songs" }).click();
  await drawer.getByRole("heading", { name: "Intro", exact: true }).waitFor();
  await page.mouse.move(5, 5);
  await shoot(page, "project");

  // The sample outside the library is copied in (a sample folder is never
  // emptied), and every version relinked to the copy.
  const media = drawer.getByRole("region", { name: "Media" });
  await media.getByRole("heading", { name: /^1 media file outside the project/ }).waitFor({ timeout: PAINT_TIMEOUT_MS });
  await media.getByRole("button", { name: "Gather into project" }).click();
  const gatherAnswer = page.locator(".toast", { hasText: /^Gathered:/ }).or(page.locator(".toast.bad")).first();
  await gatherAnswer.waitFor({ timeout: PAINT_TIMEOUT_MS });
  assert.equal(await gatherAnswer.innerText(), "Gathered: 0 moved, 1 copied. 3 versions updated.");
  await media.getByRole("heading", { name: "Its one media file is inside the project" }).waitFor({ timeout: PAINT_TIMEOUT_MS });
  assert.ok(existsSync(pad), "the sample stays where it was");
  const gathered = await call("media_report", { path: join(intro, "Intro_v001.rpp"), allVersions: false });
  assert.deepEqual(
    gathered.files.map((f) => [f.exists, f.resolved.startsWith(`${night.dir}/`)]),
    [[true, true]],
    "the oldest version points into the project",
  );

  // The 500-session project page, opened by the navigate event.
  const opened = performance.now();
  await call("show_main", { route: `project:${big.id}` });
  await projectPage.getByRole("heading", { name: "Big Score", level: 1 }).waitFor({ timeout: PAINT_TIMEOUT_MS });
  await projectPage.getByRole("row", { name: /Cue 50/ }).waitFor();
  await drawer.locator(".tape .tick").nth(9).waitFor();
  await painted(page);
  const bigPaint = performance.now() - opened;
  console.log(`tolvane: project page with 500 sessions ${Math.round(bigPaint)} ms`);

  // Creating a project through the dialog shows it in the library.
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Library", exact: true }).click();
  await page.keyboard.press("Control+KeyN");
  const dialog = page.getByRole("dialog", { name: "New project" });
  await dialog.getByRole("button", { name: "Create project" }).waitFor();
  await dialog.getByRole("combobox", { name: "Client or artist" }).fill("Ana Lima");
  await dialog.getByRole("textbox", { name: "Project name" }).fill("Dawn Tapes");
  await dialog.getByRole("textbox", { name: /one per line/ }).fill("Opening\nClosing");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await projectPage.getByRole("heading", { name: "Dawn Tapes", level: 1 }).waitFor({ timeout: PAINT_TIMEOUT_MS });
  // Its folders and first sessions are on disk: REAPER is the DAW a new
  // project starts with.
  const created = join(root, "Ana Lima", "Dawn Tapes");
  for (const file of [".tolvane/project.json", "Sessions/01 Opening/Opening_v001.rpp", "Sessions/02 Closing/Closing_v001.rpp"]) {
    assert.ok(existsSync(join(created, file)), `${file} was created`);
  }
  await page.getByRole("button", { name: "Ana Lima", exact: true }).click();
  await page.locator(".card .card-name", { hasText: "Dawn Tapes" }).waitFor({ timeout: PAINT_TIMEOUT_MS });

  // The assistant page: its bar, then the panel.
  const assistant = await session.context.newPage();
  session.watch(assistant);
  await assistant.setViewportSize({ width: 380, height: 560 });
  await assistant.goto(url.replace("/#key=", "/assistant.html#key="));
  const pill = assistant.locator(".as-pill");
  await pill.waitFor();
  await shoot(assistant, "assistant-pill");
  await pill.getByRole("button", { name: "Expand assistant" }).click();
  const panel = assistant.getByRole("region", { name: "Tolvane assistant" });
  await panel.getByRole("button", { name: /Open (Tolvane|project)/ }).waitFor();
  await panel.getByRole("button", { name: "Hide to the screen edge" }).waitFor();
  await shoot(assistant, "assistant-panel");
  await panel.getByRole("button", { name: "Hide to the screen edge" }).click();
  await assistant.getByRole("button", { name: /^Tolvane assistant: .*\. Open\.$/ }).waitFor();
  assert.equal((await call("get_settings"))["assistant.mode"], "dot");

  // REAPER opens the newest Intro: the assistant saves the next version with
  // the note typed in its panel, through the program's own bridge script.
  const resources = join(session.scratch, "reaper-resources");
  mkdirSync(resources, { recursive: true });
  const installed = await call("install_reaper_bridge", { resourceDir: resources });
  const introV3 = join(intro, "Intro_v003.rpp");
  const reaper = startReaper(join(session.scratch, "reaper"), installed.startupPath, { name: "Intro_v003.rpp", file: introV3 });
  try {
    await until(
      "REAPER's bridge reporting the open project",
      async () => ((await call("live_context"))?.active?.path === introV3 ? true : undefined),
      PAINT_TIMEOUT_MS,
    );
    await assistant.getByRole("button", { name: /^Tolvane assistant: .*\. Open\.$/ }).click();
    await assistant.locator(".as-pill").getByRole("button", { name: "Expand assistant" }).click();
    await panel.getByRole("button", { name: "Save version" }).waitFor({ timeout: PAINT_TIMEOUT_MS });
    await panel.getByRole("textbox", { name: "Note" }).fill("Drums louder");
    await panel.getByRole("button", { name: "Save version" }).click();
    // The answer shows until REAPER reports the new version open, which the
    // panel's head then names; either comes first.
    await panel
      .locator(".as-message:not(.bad), .as-title .as-version")
      .filter({ hasText: /^(Saved Intro_v004| ?v004)$/ })
      .first()
      .waitFor({ timeout: PAINT_TIMEOUT_MS });
    const introV4 = join(intro, "Intro_v004.rpp");
    assert.ok(existsSync(introV4), "the new version is on disk");
    await panel.locator(".as-title .as-version", { hasText: "v004" }).waitFor({ timeout: PAINT_TIMEOUT_MS });
    assert.deepEqual((await call("session_notes", { paths: [introV4] })).map((n) => n.body), ["Drums louder"]);
    await shoot(assistant, "assistant-saved");

    // A file dropped on the assistant lands in the project and on a new track.
    const dropped = join(session.scratch, "Downloads", "kick.wav");
    mkdirSync(dirname(dropped), { recursive: true });
    writeFileSync(dropped, "RIFF....WAVE");
    const [result] = await call("drop_on_assistant", { paths: [dropped] });
    const copy = join(night.dir, "Media", "kick.wav");
    assert.deepEqual(result, { file: dropped, copiedTo: copy, onTrack: true, message: "Filed in Media; on a new track in REAPER" });
    assert.ok(existsSync(copy), "the dropped file is filed in the project");
    assert.deepEqual(reaper.calls("InsertMedia").map((c) => c.args[0]), [copy]);

    // A download named for the song shows in the panel; importing it files it
    // into the project and puts it on a new track.
    const download = join(downloads, "Night Drive Intro vocal.wav");
    writeWav(download, { seconds: 1 });
    const inbox = panel.locator(".as-inbox");
    await inbox.getByText("1 new file for Night Drive: Night Drive Intro vocal.wav.").waitFor({ timeout: PAINT_TIMEOUT_MS });
    await inbox.getByRole("button", { name: "Import to new tracks" }).click();
    await panel.getByRole("status").getByText("Filed 1, 1 on new tracks").waitFor({ timeout: PAINT_TIMEOUT_MS });
    assert.equal(existsSync(download), false, "the download was filed");
    const [, imported] = reaper.calls("InsertMedia").map((c) => c.args[0]);
    assert.ok(imported.startsWith(`${night.dir}/`) && imported.endsWith("/Night Drive Intro vocal.wav"), `REAPER imported ${imported}`);
    assert.ok(existsSync(imported), "the filed download is in the project");
  } catch (err) {
    err.message += `\nThe assistant showed: ${await panel.innerText().catch(() => "(nothing)")}\nREAPER said: ${reaper.errors()}`;
    throw err;
  } finally {
    reaper.stop();
  }

  const blocked = session.problems.filter((p) => /Content Security Policy|Refused to/i.test(p));
  assert.deepEqual(blocked, [], "the page policy blocked something");
  return 0;
}

await session.run(main);
