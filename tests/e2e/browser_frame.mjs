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
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { SKIP, Session, option } from "./lib/program.mjs";

const USAGE = "browser_frame.mjs --exe <tolvane> --web <web folder> --artifacts <folder>";
const artifacts = option("artifacts", USAGE);
const session = new Session({ exe: option("exe", USAGE), webDir: option("web", USAGE) });

async function main() {
  // The browser starts first, so the figure below is the program's own time.
  const page = await session.browser("light");
  const problems = session.problems;

  const program = await session.start();
  if (!program) {
    console.log("SKIPPED: this tolvane has no browser host (--browser) yet");
    return SKIP;
  }
  const { url, origin, key } = program;
  const { call } = program;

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
    await view(name).getByRole("heading", { name: heading, level: 1 }).waitFor();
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

  // The "navigate" event, sent by show_main to the main window only. A route
  // the event may not open is ignored: the views shown are recorded, and the
  // next route's view arriving means the ignored one was handled before it.
  await call("show_main", { route: "inbox" });
  await view("inbox").waitFor();
  await call("show_main", { route: "project:no-such-project" });
  await view("project").waitFor();
  await page.evaluate(() => {
    window.__views = [];
    new MutationObserver(() => {
      for (const el of document.querySelectorAll("section.page[data-view]")) window.__views.push(el.getAttribute("data-view"));
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-view"] });
  });
  await call("show_main", { route: "deliveries" }); // not a route the event may open
  await call("show_main", { route: "library" });
  await view("library").waitFor();
  assert.ok(!(await page.evaluate(() => window.__views)).includes("deliveries"), "the deliveries route was opened by the event");
  await rail.getByRole("button", { name: "Library", exact: true }).click();
  await view("library").waitFor();
  await page.mouse.move(700, 500);

  mkdirSync(artifacts, { recursive: true });
  await page.screenshot({ path: join(artifacts, "e2e-main-frame.png"), animations: "disabled" });

  // The assistant page boots in the same stored theme and shows its bar.
  const assistant = await session.context.newPage();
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

await session.run(main);
