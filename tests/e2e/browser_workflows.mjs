#!/usr/bin/env node
// Drives the rest of the main window through the real program's browser host
// with Debian's Chromium: a first start through the setup wizard to a scanned
// library; organizing two found folders and undoing it; filing a download from
// the inbox and undoing it; a delivery made with progress, one stopped, and
// the register by client; a REAPER template made, copied and made default;
// and every settings section, the other live connections among them, stored
// and still there after a restart; then every answer that reads the library
// decoded by the page's own schemas. Keeps screenshots of each view in both themes.
//
//   node browser_workflows.mjs --exe <tolvane> --web <web folder> --artifacts <folder>
//
// Exit status 77 means skipped: the executable has no browser host yet.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { writeWav } from "./lib/audio.mjs";
import { reaperText, writeProject } from "./lib/library.mjs";
import { painted, shoot as shootPage } from "./lib/pages.mjs";
import { SKIP, Session, option } from "./lib/program.mjs";
import { pageBoundary } from "./lib/schemas.mjs";

const USAGE = "browser_workflows.mjs --exe <tolvane> --web <web folder> --artifacts <folder>";
const WORK_TIMEOUT_MS = 120_000;
const LONG_UNITS = ["Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf", "Hotel", "India", "Juliet", "Kilo", "Lima"];
const artifacts = option("artifacts", USAGE);
const session = new Session({ exe: option("exe", USAGE), webDir: option("web", USAGE) });
/** Screenshots without a tooltip: nothing focused, the pointer in an empty corner. */
async function shoot(page, name) {
  await page.evaluate(() => document.activeElement?.blur?.());
  await page.mouse.move(1350, 855);
  await shootPage(page, artifacts, name);
}

/** Answers the next browser prompt (the path chooser of the browser host) with `path`. */
const answerChooser = (page, path) => page.once("dialog", (d) => d.accept(path));

async function main() {
  const page = await session.browser("dark");
  const s = session.scratch;
  const home = join(s, "home");
  const nowSeconds = Math.floor(Date.now() / 1000);
  const library = join(s, "library");
  const documents = join(home, "Documents");
  // Found by the wizard: two folders of sessions outside any project.
  for (const [folder, file] of [["Old Song", "Old Song.rpp"], ["Beat Tape", "Beat Tape.rpp"]]) {
    mkdirSync(join(documents, folder), { recursive: true });
    writeFileSync(join(documents, folder, file), reaperText());
  }
  const night = writeProject(library, { n: 1, name: "Night Drive", client: "Ana Lima", units: [{ name: "Intro", versions: 1 }], nowSeconds });
  writeWav(join(night.dir, "Bounces", "Intro.wav"), { seconds: 3 });
  const long = writeProject(library, { n: 2, name: "Long Night", client: "Kite Audio", units: LONG_UNITS.map((name) => ({ name, versions: 0 })), nowSeconds });
  for (const unit of LONG_UNITS) writeWav(join(long.dir, "Bounces", `${unit}.wav`), { seconds: 30, rate: 44100 });
  const download = join(home, "Downloads", "Night Drive vocal.wav");
  writeWav(download, { seconds: 1 });

  let program = await session.start();
  if (!program) {
    console.log("SKIPPED: this tolvane has no browser host (--browser) yet");
    return SKIP;
  }
  let { call, until } = program;
  const nav = () => page.getByRole("navigation", { name: "Main" });
  const toast = (text) => page.locator(".toast", { hasText: text }).first().waitFor({ timeout: WORK_TIMEOUT_MS });

  // A first start: the wizard, through to a scanned library.
  await page.goto(program.url);
  await page.getByRole("status", { name: "Tolvane is starting" }).waitFor({ state: "detached" });
  const wizard = page.getByRole("dialog", { name: "Set up Tolvane" });
  await wizard.getByRole("button", { name: "Get started" }).click();
  await wizard.getByRole("heading", { name: "Which DAWs do you use?" }).waitFor();
  await wizard.getByRole("button", { name: /^REAPER/, pressed: true }).waitFor();
  await shoot(page, "wizard-daws");
  await wizard.getByRole("button", { name: "Continue" }).click();
  answerChooser(page, library);
  await wizard.getByRole("button", { name: "Choose folder…" }).click();
  await wizard.getByText(library, { exact: true }).waitFor();
  await wizard.getByRole("button", { name: "Continue" }).click();
  await wizard.getByRole("checkbox", { name: /Documents/ }).waitFor();
  assert.equal(await wizard.getByRole("checkbox", { name: /Documents/ }).isChecked(), true);
  await wizard.getByRole("button", { name: "Scan", exact: true }).click();
  // The total also counts the library's own sessions, indexed meanwhile.
  await wizard.getByText(/^Found \d+ sessions\.$/).waitFor({ timeout: WORK_TIMEOUT_MS });
  await wizard.getByText("2 aren't in a project yet. Next, choose what to do with them.").waitFor();
  await shoot(page, "wizard-scan");
  await wizard.getByRole("button", { name: "Review what I found" }).click();
  await wizard.getByRole("listitem", { name: "Old Song" }).waitFor();
  await shoot(page, "wizard-review");
  await wizard.getByRole("button", { name: "Continue" }).last().click();
  await wizard.getByRole("heading", { name: "You're set." }).waitFor();
  await wizard.getByRole("button", { name: "Open Tolvane" }).click();
  await wizard.waitFor({ state: "detached" });
  await page.locator('section.page[data-view="library"]').waitFor();
  const stored = await call("get_settings");
  assert.equal(stored.onboarded, "true");
  assert.equal(stored["daws.selected"], '["reaper"]');
  assert.equal(stored["new.daw"], "reaper");
  await until("the library's projects", async () => ((await call("list_projects")).length >= 2 ? true : undefined), WORK_TIMEOUT_MS);

  // Organize: two decisions reviewed, applied, and undone.
  await nav().getByRole("button", { name: /^Organize/ }).click();
  const organize = page.locator('section.page[data-view="organize"]');
  for (const name of ["Old Song", "Beat Tape"]) {
    await organize.getByRole("radiogroup", { name: `What to do with ${name}` }).getByRole("radio", { name: /Make it a project here/ }).check();
  }
  await organize.getByRole("button", { name: "Leave all" }).waitFor();
  await shoot(page, "organize");
  const review = page.getByRole("dialog", { name: "Organize 2 items?" });
  await organize.getByRole("button", { name: "Review 2 changes" }).click();
  await review.getByText("Make it a project here").first().waitFor();
  await review.getByRole("button", { name: "Organize", exact: true }).click();
  await toast("Organized 2 items");
  assert.ok(existsSync(join(documents, "Old Song", ".tolvane")), "adopting made the project file");
  await organize.getByRole("button", { name: "Undo all of this" }).click();
  await toast(/Undone \(\d+ steps\)/);
  await until("the adopted folders put back", async () => (existsSync(join(documents, "Old Song", ".tolvane")) ? undefined : true));

  // Inbox: a download filed into a project, then put back.
  await nav().getByRole("button", { name: /^Inbox/ }).click();
  const inbox = page.locator('section.page[data-view="inbox"]');
  const row = inbox.locator(".ib-row", { hasText: "Night Drive vocal.wav" });
  await row.waitFor({ timeout: WORK_TIMEOUT_MS });
  await row.getByRole("combobox", { name: "Project" }).selectOption({ label: "Night Drive · Ana Lima" });
  await shoot(page, "inbox");
  await row.getByRole("button", { name: /^File/ }).click();
  await toast("Filed 1 file");
  assert.equal(existsSync(download), false, "the download was moved");
  await inbox.getByRole("button", { name: "Undo last filing" }).click();
  await toast("Moved back to where they were");
  assert.equal(existsSync(download), true, "the download is back");

  // All sessions.
  await nav().getByRole("button", { name: /^All sessions/ }).click();
  const sessions = page.locator('section.page[data-view="sessions"]');
  await sessions.locator(".ss-name", { hasText: "Old Song" }).waitFor({ timeout: WORK_TIMEOUT_MS });
  await sessions.getByRole("searchbox", { name: "Search sessions" }).fill("beat");
  await sessions.locator(".ss-name", { hasText: "Beat Tape" }).waitFor();
  await until("the search narrowed", async () => ((await sessions.getByRole("row").count()) === 2 ? true : undefined));
  await shoot(page, "sessions");

  // A delivery stopped after its first file: the run reports it and leaves nothing.
  const deliverFrom = async (id, spec) => {
    await call("show_main", { route: `project:${id}` });
    const project = page.locator('section.page[data-view="project"]');
    await project.getByRole("tab", { name: "Deliveries" }).click();
    await project.getByRole("button", { name: "New delivery" }).first().click();
    const builder = project.getByRole("region", { name: "New delivery" });
    await builder.getByRole("radio", { name: spec }).click();
    return { project, builder };
  };
  {
    const { builder } = await deliverFrom(long.id, "Hi-res master");
    await builder.getByRole("combobox", { name: "Mix for Lima" }).waitFor();
    await builder.getByText(`${LONG_UNITS.length} bounces → about ${LONG_UNITS.length} files, plus a delivery sheet, into Deliverables.`).waitFor();
    await builder.getByRole("button", { name: "Make delivery" }).click();
    await builder.getByText(/Making file [2-9] of 12/).waitFor({ timeout: WORK_TIMEOUT_MS });
      await shoot(page, "delivery-progress");
    await builder.getByRole("button", { name: "Stop" }).click();
    await page.locator(".toast.bad", { hasText: "Stopped" }).waitFor({ timeout: WORK_TIMEOUT_MS });
    await builder.getByRole("button", { name: "Make delivery" }).waitFor();
    assert.deepEqual(await call("deliveries_list", { projectId: long.id }), []);
  }
  // A delivery made in full, shown opened in the project and in the register by client.
  {
    const { project, builder } = await deliverFrom(night.id, "CD master");
    await builder.getByRole("button", { name: "Make delivery" }).click();
    await toast(/Delivery made/);
    const card = project.getByRole("article", { name: "CD master r1" });
    await card.getByRole("table", { name: "Delivered files" }).waitFor();
    await card.getByRole("radio", { name: "Sent" }).click();
    await until("the status stored", async () => ((await call("deliveries_list", { projectId: night.id }))[0]?.status === "sent" ? true : undefined));
      await shoot(page, "project-deliveries");
  }
  await nav().getByRole("button", { name: /^Deliveries/ }).click();
  const register = page.locator('section.page[data-view="deliveries"]');
  await register.getByRole("region", { name: "Ana Lima" }).getByRole("article", { name: "Night Drive · CD master r1" }).waitFor();
  await shoot(page, "deliveries");

  // Templates: one made and edited, then a copy of it made the default.
  await nav().getByRole("button", { name: /^Templates/ }).click();
  const templates = page.locator('section.page[data-view="templates"]');
  await templates.getByRole("heading", { name: "No templates yet" }).waitFor();
  await templates.getByRole("button", { name: "New template" }).click();
  await templates.getByRole("menuitem", { name: /Blank REAPER template/ }).click();
  const editor = templates.getByRole("region", { name: "Template New REAPER template" });
  await editor.getByRole("button", { name: "Add track" }).click();
  await editor.getByRole("textbox", { name: "Track 2 name" }).fill("Vocals");
  await editor.getByRole("button", { name: "Toggle folder" }).nth(1).click();
  await editor.getByRole("button", { name: "Save", exact: true }).click();
  await toast("Template saved");
  const made = (await call("daw_templates_list")).find((t) => t.name === "New REAPER template");
  assert.deepEqual(made.reaper.tracks.map((t) => [t.name, t.child]), [["Track 1", false], ["Vocals", true]]);
  assert.equal(made.isDefault, true, "the first REAPER template is the default");
  await editor.getByRole("button", { name: "Duplicate" }).click();
  await toast("Duplicated");
  const list = templates.getByRole("navigation", { name: "Templates" });
  await list.getByRole("button", { name: /New REAPER template copy/ }).click();
  const copyEditor = templates.getByRole("region", { name: "Template New REAPER template copy" });
  await copyEditor.getByRole("button", { name: "Make default" }).click();
  await toast("Now the default");
  await list.getByRole("button", { name: /New REAPER template copy.*Default/ }).waitFor();
  const defaults = (await call("daw_templates_list")).filter((t) => t.isDefault).map((t) => t.name);
  assert.deepEqual(defaults, ["New REAPER template copy"]);
  await shoot(page, "templates");

  // Settings: every section stores its edit.
  await nav().getByRole("button", { name: /^Settings/ }).click();
  const settings = page.locator('section.page[data-view="settings"]');
  await settings.getByRole("radiogroup", { name: "Appearance" }).getByRole("radio", { name: "Light" }).click();
  const indexed = join(s, "more sessions");
  mkdirSync(indexed, { recursive: true });
  answerChooser(page, indexed);
  await settings.getByRole("button", { name: "Index an existing folder" }).click();
  await toast("Added. Scanning…");
  const resourceDir = join(s, "REAPER");
  mkdirSync(resourceDir, { recursive: true });
  const bridge = settings.getByRole("region", { name: "REAPER bridge" });
  await bridge.getByRole("textbox").fill(resourceDir);
  await bridge.getByRole("button", { name: "Install bridge" }).click();
  await toast("Bridge installed. Restart REAPER to start it.");
  await bridge.getByText("Installed, waiting for REAPER").waitFor();
  await settings.getByRole("checkbox", { name: "Connect to Pro Tools while it's open" }).uncheck();
  const backupDir = join(s, "backup drive");
  mkdirSync(backupDir, { recursive: true });
  answerChooser(page, backupDir);
  await settings.getByRole("button", { name: "Add backup destination" }).click();
  await toast("Backups go here from now on");
  await settings.getByRole("checkbox", { name: "Back up automatically after saving" }).uncheck();
  await settings.getByRole("radio", { name: "Shortcut only" }).click();
  await settings.getByText("Only when you press").waitFor();
  await settings.getByRole("button", { name: "Change shortcut" }).click();
  await settings.getByText("Press the new keys…").waitFor();
  await page.keyboard.press("Control+Alt+KeyJ");
  await toast("Shortcut is now Ctrl + Alt + J");
  // The other live connections: Live's control surface installed into its
  // User Library, another port for Ardour, and Audacity's link switched off.
  const connections = settings.getByRole("region", { name: "Other live connections" });
  const ableton = connections.getByRole("group", { name: "Ableton Live" });
  const userLibrary = join(s, "Ableton", "User Library");
  mkdirSync(userLibrary, { recursive: true });
  await ableton.getByRole("textbox", { name: "Live User Library" }).fill(userLibrary);
  await ableton.getByRole("button", { name: "Install control surface" }).click();
  await toast(/^Installed\. In Live:/);
  await ableton.getByText("Tolvane's control surface is installed here.").waitFor();
  assert.ok(existsSync(join(userLibrary, "Remote Scripts", "Tolvane", "__init__.py")), "the control surface is in the User Library");
  const ardour = connections.getByRole("group", { name: "Ardour / Mixbus" });
  await ardour.getByRole("textbox", { name: "OSC port" }).fill("4000");
  await ardour.getByRole("button", { name: "Save port" }).click();
  await toast(/^Saved$/);
  const audacityLink = () => connections.getByRole("group", { name: "Audacity" }).getByRole("checkbox", { name: "Connect to Audacity while it's open" });
  await audacityLink().uncheck();
  await connections.getByRole("group", { name: "DaVinci Resolve" }).getByText(/^(Python: .+|Python 3 wasn't found on this computer\.)$/).waitFor();
  await settings.getByRole("region", { name: "Changes made by Tolvane" }).getByText("Undone").first().waitFor();
  await until("the edits stored", async () => {
    const now = await call("get_settings");
    const stored = now["backup.auto"] === "false" && now["protools.enabled"] === "false";
    const linked = now["ableton.userLibrary"] === userLibrary && now["ardour.oscPort"] === "4000" && now["connect.audacity"] === "false";
    return stored && linked ? true : undefined;
  });
  await shoot(page, "settings");

  // The same after a restart.
  program = await session.restart();
  ({ call, until } = program);
  await page.goto(program.url);
  await page.getByRole("status", { name: "Tolvane is starting" }).waitFor({ state: "detached" });
  assert.equal(await page.getByRole("dialog", { name: "Set up Tolvane" }).count(), 0);
  await nav().getByRole("button", { name: /^Settings/ }).click();
  await settings.getByRole("radiogroup", { name: "Appearance" }).getByRole("radio", { name: "Light", checked: true }).waitFor();
  assert.equal(await page.evaluate(() => document.documentElement.getAttribute("data-theme")), "light");
  await settings.getByRole("region", { name: "Folders" }).getByText(indexed, { exact: true }).waitFor();
  await settings.getByRole("region", { name: "Backups" }).getByText(backupDir, { exact: true }).waitFor();
  await bridge.getByText("Installed, waiting for REAPER").waitFor();
  await settings.getByRole("radio", { name: "Shortcut only", checked: true }).waitFor();
  await settings.locator(".keycap", { hasText: "Ctrl + Alt + J" }).waitFor();
  await ableton.getByText("Tolvane's control surface is installed here.").waitFor();
  assert.equal(await ableton.getByRole("textbox", { name: "Live User Library" }).inputValue(), userLibrary);
  await until("the port reads back", async () => ((await ardour.getByRole("textbox", { name: "OSC port" }).inputValue()) === "4000" ? true : undefined));
  await until("the checkboxes read back", async () => {
    const pt = await settings.getByRole("checkbox", { name: "Connect to Pro Tools while it's open" }).isChecked();
    const auto = await settings.getByRole("checkbox", { name: "Back up automatically after saving" }).isChecked();
    const audacity = await audacityLink().isChecked();
    return !pt && !auto && !audacity ? true : undefined;
  });
  await painted(page);

  // Every answer that reads this library, as the program sends it now, passes
  // the page's schema for its command: the page's types are what it gets.
  const boundary = await pageBoundary(session.webDir, join(s, "vite"));
  try {
    const detail = await call("get_project", { id: night.id });
    const intro = detail.units[0].sessions[0].latest.path;
    await call("add_note", { path: intro, body: "Louder vocal", tag: null });
    const reads = [
      ["app_info"], ["get_settings"], ["list_roots"], ["scan_locations"], ["detect_installed_daws"],
      ["list_projects"], ["get_project", { id: night.id }], ["project_folders", { projectId: night.id }],
      ["search_sessions", { query: "", daw: null, limit: null }], ["daw_catalog"],
      ["session_notes", { paths: [intro] }], ["parse_session", { path: intro }], ["history_list", { path: intro }],
      ["media_report", { path: intro, allVersions: true }], ["convert_targets", { path: intro }],
      ["journal_list"], ["organize_candidates", { under: null, daws: null }],
      ["inbox_items"], ["inbox_get_folders"], ["backup_get_targets"], ["backup_status", { id: night.id }], ["last_backups"],
      ["list_templates"], ["daw_templates_list"], ["reaper_presets"],
      ["live_context"], ["reaper_bridge_info"], ["connections_info"], ["protools_info"],
      ["get_assistant_behaviour"], ["get_assistant_shortcut"],
      ["deliver_info"], ["deliver_specs"], ["deliver_sources", { projectId: night.id }],
      ["deliveries_list", { projectId: null }], ["deliveries_by_client"],
    ];
    for (const [cmd, args] of reads) boundary.decodeAnswer(cmd, await call(cmd, args));
  } finally {
    await boundary.close();
  }

  const blocked = session.problems.filter((p) => /Content Security Policy|Refused to/i.test(p));
  assert.deepEqual(blocked, [], "the page policy blocked something");
  return 0;
}

await session.run(main);
