#!/usr/bin/env node
// Drives the real program through its browser host with Debian's Chromium:
// starts `tolvane --browser --port 0` on an empty data folder, opens the
// address it prints, and checks the main window's frame: the rail, the setup
// wizard's skip, the theme switch (stored in the back end), the routes, the
// "navigate" event and the assistant page. Keeps a screenshot.
//
//   node browser_frame.mjs --exe <tolvane> --web <web folder> --artifacts <folder>
//
// Exit status 77 means skipped: the executable has no browser host yet.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

const START_TIMEOUT_MS = 20_000;
const STEP_TIMEOUT_MS = 10_000;
const EXIT_TIMEOUT_MS = 5_000;
const IGNORED_EVENT_WAIT_MS = 400;
const SKIP = 77;
const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

function option(name) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || !process.argv[at + 1]) {
    console.error(`usage: browser_frame.mjs --exe <tolvane> --web <web folder> --artifacts <folder> (missing --${name})`);
    process.exit(2);
  }
  return process.argv[at + 1];
}
const exe = option("exe");
const webDir = option("web");
const artifacts = option("artifacts");
const { chromium } = createRequire(join(webDir, "package.json"))("playwright-core");

const scratch = mkdtempSync(join(tmpdir(), "tolvane-e2e-"));
let child = null;
let context = null;

/** Starts the program; resolves with its address, or null when it has no browser host. */
function startProgram() {
  const env = { ...process.env, XDG_DATA_HOME: join(scratch, "data"), XDG_RUNTIME_DIR: join(scratch, "run"),
    XDG_CONFIG_HOME: join(scratch, "config"), HOME: join(scratch, "home") };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  for (const dir of [env.XDG_DATA_HOME, env.XDG_RUNTIME_DIR, env.XDG_CONFIG_HOME, env.HOME]) mkdirSync(dir, { mode: 0o700 });
  const started = performance.now();
  child = spawn(exe, ["--browser", "--port", "0"], { env, stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  let err = "";
  child.stderr.on("data", (d) => {
    err += d;
    process.stderr.write(d);
  });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed within ${START_TIMEOUT_MS} ms`)), START_TIMEOUT_MS);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /^tolvane: open (http:\/\/127\.0\.0\.1:(\d+)\/#key=(\S+))$/m.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve({ url: m[1], origin: `http://127.0.0.1:${m[2]}`, key: m[3], started, printed: performance.now() });
      }
    });
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      if (code === 0 && !/open http/.test(out)) resolve(null); // an executable without the browser host
      else reject(new Error(`tolvane exited (${code ?? signal}) before printing its address:\n${out}${err}`));
    });
  });
}

async function stopProgram() {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), EXIT_TIMEOUT_MS);
  await exited;
  clearTimeout(timer);
}

async function main() {
  // The browser starts first, so the figure below is the program's own time.
  context = await chromium.launchPersistentContext(join(scratch, "chromium"), {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1360, height: 860 },
    colorScheme: "light",
  });
  const page = context.pages()[0] ?? (await context.newPage());
  page.setDefaultTimeout(STEP_TIMEOUT_MS);
  const problems = [];
  page.on("console", (m) => {
    if (m.type() === "error") problems.push(m.text());
  });
  page.on("pageerror", (e) => problems.push(String(e)));

  const program = await startProgram();
  if (!program) {
    console.log("SKIPPED: this tolvane has no browser host (--browser) yet");
    return SKIP;
  }
  const { url, origin, key } = program;
  const post = async (cmd, args = {}) => {
    const res = await fetch(`${origin}/ipc/${cmd}`, {
      method: "POST",
      headers: { "Tolvane-Key": key, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    return { status: res.status, text: await res.text() };
  };
  const call = async (cmd, args = {}) => {
    const { status, text } = await post(cmd, args);
    assert.equal(status, 200, `${cmd} answered ${status}: ${text}`);
    return JSON.parse(text);
  };

  // The page arrives with its policy, and the frame renders.
  const response = await page.goto(url);
  const policy = response.headers()["content-security-policy"] ?? "";
  assert.match(policy, /script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+/, `page policy: ${policy}`);
  const rail = page.getByRole("navigation", { name: "Main" });
  await rail.waitFor();
  const rendered = performance.now();
  const firstPaint = await page.evaluate(
    () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null,
  );
  for (const label of ["Library", "All sessions", "Deliveries", "Templates", "Search", "Settings"]) {
    await rail.getByRole("button", { name: label, exact: true }).waitFor();
  }
  await rail.getByRole("button", { name: /^Inbox, \d+ new files$/ }).waitFor();
  await rail.getByRole("button", { name: /^Organize, \d+ suggestions$/ }).waitFor();

  // A fresh data folder opens the setup wizard; skipping it stores "onboarded".
  const wizard = page.getByRole("dialog", { name: "Set up Tolvane" });
  await wizard.getByRole("button", { name: "Skip setup" }).click();
  await wizard.waitFor({ state: "detached" });
  assert.equal((await call("get_settings")).onboarded, "true");
  await page.getByRole("status", { name: "Tolvane is starting" }).waitFor({ state: "detached" });

  // The theme: the system is light here, so "system" shows light; the switch
  // stores "dark" in the back end and in browser storage.
  const theme = () => page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  assert.equal(await theme(), "light");
  await rail.getByRole("button", { name: "Switch to dark mode" }).click();
  await rail.getByRole("button", { name: "Switch to light mode" }).waitFor();
  assert.equal(await theme(), "dark");
  assert.equal(await page.evaluate(() => localStorage.getItem("tolvane.theme")), "dark");
  assert.equal((await call("get_settings")).theme, "dark");
  // A change made elsewhere arrives as "theme-changed".
  await call("set_theme", { theme: "light" });
  await rail.getByRole("button", { name: "Switch to dark mode" }).waitFor();
  assert.equal(await theme(), "light");
  await rail.getByRole("button", { name: "Switch to light mode" }).waitFor({ state: "detached" });
  await rail.getByRole("button", { name: "Switch to dark mode" }).click();
  await page.waitForFunction(() => document.documentElement.getAttribute("data-theme") === "dark");

  // Routes from the rail and the keyboard.
  const view = (name) => page.locator(`section.page[data-view="${name}"]`);
  for (const [label, name, heading] of [
    ["All sessions", "sessions", "All sessions"],
    ["Deliveries", "deliveries", "Deliveries"],
    ["Templates", "templates", "Templates"],
    ["Settings", "settings", "Settings"],
    ["Library", "library", "Library"],
  ]) {
    await rail.getByRole("button", { name: label, exact: true }).click();
    await view(name).getByRole("heading", { name: heading }).waitFor();
    assert.equal(await rail.getByRole("button", { name: label, exact: true }).getAttribute("aria-current"), "page");
  }
  await page.keyboard.press("Control+Comma");
  await view("settings").waitFor();
  await page.keyboard.press("Control+KeyK");
  const palette = page.getByRole("dialog", { name: "Search" });
  await palette.getByRole("option", { name: /Rescan all folders/ }).waitFor();
  await palette.getByRole("searchbox", { name: "Search" }).fill("settings");
  await palette.getByRole("option", { name: /Settings/ }).waitFor();
  await page.keyboard.press("Escape");
  await palette.waitFor({ state: "detached" });

  // The "navigate" event, sent by show_main to the main window only. Until
  // the command layer has show_main, this part is reported as not checked.
  const first = await post("show_main", { route: "inbox" });
  if (first.status === 400 && first.text === "Command show_main not found") {
    console.log("NOT CHECKED: the navigate event (show_main is not in the command table yet)");
  } else {
    assert.equal(first.status, 200, `show_main answered ${first.status}: ${first.text}`);
    await view("inbox").waitFor();
    await call("show_main", { route: "project:no-such-project" });
    await view("project").waitFor();
    await call("show_main", { route: "deliveries" }); // not a route the event may open
    await page.waitForTimeout(IGNORED_EVENT_WAIT_MS);
    assert.equal(await view("project").count(), 1);
    await call("show_main", { route: "library" });
    await view("library").waitFor();
  }
  await rail.getByRole("button", { name: "Library", exact: true }).click();
  await view("library").waitFor();
  await page.mouse.move(700, 500);

  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "e2e-main-frame.png"), animations: "disabled" });

  // The assistant page boots in the same stored theme and shows its bar.
  const assistant = await context.newPage();
  await assistant.setViewportSize({ width: 372, height: 72 });
  await assistant.goto(`${origin}/assistant.html#key=${key}`);
  await assistant.locator(".as-pill").waitFor();
  assert.equal(await assistant.evaluate(() => document.documentElement.getAttribute("data-theme")), "dark");
  await assistant.screenshot({ path: join(artifacts, "e2e-assistant-page.png"), animations: "disabled" });

  const blocked = problems.filter((p) => /Content Security Policy|Refused to/i.test(p));
  assert.deepEqual(blocked, [], "the page policy blocked something");

  console.log(`tolvane: start to printed address ${Math.round(program.printed - program.started)} ms`);
  console.log(`tolvane: start to rendered frame ${Math.round(rendered - program.started)} ms` +
    (firstPaint === null ? "" : ` (page load to first paint ${Math.round(firstPaint)} ms)`));
  return 0;
}

let status = 1;
try {
  status = await main();
  if (status === 0) console.log("1 passed, 0 failed");
} catch (err) {
  console.error(err?.stack ?? String(err));
  console.log("0 passed, 1 failed");
  status = 1;
} finally {
  await context?.close().catch(() => {});
  await stopProgram().catch(() => {});
  rmSync(scratch, { recursive: true, force: true });
}
process.exit(status);
