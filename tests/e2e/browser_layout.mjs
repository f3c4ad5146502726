#!/usr/bin/env node
// Measures the finished look of the main window and the assistant in the real
// program through its browser host with Debian's Chromium, on a small library
// whose names are long where producers' names are long: the assistant panel's
// head at its real size, the contrast of status choices, lamps' labels and
// muted texts in both themes, the palette's highlighted row, the library's
// filter bar, the inbox and history rows, the all-sessions folder column, the
// organize warning and the project drawer at 1440 × 900 and 1024 × 700,
// tooltips after focus and resizing, toasts over the setup wizard, and a
// failing "Show folder". Every check is geometry, computed colour or text;
// all problems found are listed together.
//
//   node browser_layout.mjs --exe <tolvane> --web <web folder> --artifacts <folder>
//
// Exit status 77 means skipped: the executable has no browser host yet.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { writeWav } from "./lib/audio.mjs";
import { reaperText, writeProject } from "./lib/library.mjs";
import { painted } from "./lib/pages.mjs";
import { SKIP, Session, option } from "./lib/program.mjs";

const USAGE = "browser_layout.mjs --exe <tolvane> --web <web folder> --artifacts <folder>";
const WORK_TIMEOUT_MS = 120_000;
/** Longer than the tooltip host's delay for focus, so a tooltip that would open has opened. */
const FOCUS_TIP_SETTLE_MS = 900;
const SIZES = [
  { width: 1440, height: 900 },
  { width: 1024, height: 700 },
];
const PANEL = { width: 372, height: 600 };
const LONG_CLIENT = "Wren & Vale with the Northern Fjords Orchestral Collective and Associated Session Players";
const CLIENTS = ["Ana Lima", "Northbound", "Studio B", "Kite Audio", "Mara Vell", "Oslo Tapes", "Pine Radio", "Vesper", "Halden", "Juno Park"];
const session = new Session({ exe: option("exe", USAGE), webDir: option("web", USAGE) });
option("artifacts", USAGE);

const problems = [];
/** Records a problem instead of stopping, so one run lists every fault. */
const check = (what, ok, detail = "") => {
  if (!ok) problems.push(`${what}${detail ? `: ${detail}` : ""}`);
};

/**
 * Contrast of every visible text inside the elements `selector` finds, each
 * against the first opaque background behind it (translucent layers mixed in).
 * Answers [{text, ratio, need}] for those below 4.5:1 (3:1 for large text).
 */
const lowContrast = (page, selector) =>
  page.evaluate((selector) => {
    const canvas = document.createElement("canvas").getContext("2d", { willReadFrequently: true });
    // Any CSS colour the browser computes, as [r, g, b, a] in 0..255 / 0..1.
    const rgba = (css) => {
      canvas.clearRect(0, 0, 1, 1);
      canvas.fillStyle = "#000";
      canvas.fillStyle = css;
      canvas.fillRect(0, 0, 1, 1);
      const [r, g, b, a] = canvas.getImageData(0, 0, 1, 1).data;
      return [r, g, b, a / 255];
    };
    const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3])).concat(1);
    const luminance = ([r, g, b]) => {
      const lin = (c) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const backdrop = (el) => {
      const layers = [];
      for (let at = el; at; at = at.parentElement) {
        const c = rgba(getComputedStyle(at).backgroundColor);
        if (c[3] > 0) layers.push(c);
        if (c[3] >= 1) break;
      }
      let colour = rgba(getComputedStyle(document.body).backgroundColor);
      for (const layer of layers.reverse()) colour = over(layer, colour);
      return colour;
    };
    const found = [];
    for (const root of document.querySelectorAll(selector)) {
      for (const el of [root, ...root.querySelectorAll("*")]) {
        const own = [...el.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent.trim()).join(" ").trim();
        if (!own || el.closest("[aria-hidden='true'], :disabled")) continue;
        const style = getComputedStyle(el);
        const box = el.getBoundingClientRect();
        if (style.visibility === "hidden" || box.width === 0 || box.height === 0) continue;
        const back = backdrop(el);
        const fore = over(rgba(style.color), back);
        const [hi, lo] = [luminance(fore), luminance(back)].sort((a, b) => b - a);
        const ratio = (hi + 0.05) / (lo + 0.05);
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        const need = large ? 3 : 4.5;
        if (ratio < need) found.push({ text: own.slice(0, 40), ratio: Math.round(ratio * 100) / 100, need });
      }
    }
    return found;
  }, selector);

const setTheme = async (page, theme) => {
  await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
  await painted(page);
};
const rect = (locator) => locator.evaluate((el) => el.getBoundingClientRect().toJSON());
const overlaps = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
/** Whether a control's own text fits inside it. */
const fits = (locator) => locator.evaluate((el) => el.scrollWidth <= el.clientWidth + 1 && el.scrollHeight <= el.clientHeight + 1);

async function main() {
  const page = await session.browser("dark");
  const s = session.scratch;
  const nowSeconds = Math.floor(Date.now() / 1000);
  const root = join(s, "library");
  CLIENTS.forEach((client, i) =>
    writeProject(root, { n: 10 + i, name: `Record ${i + 1}`, client, units: [{ name: "One", versions: 1 }], nowSeconds: nowSeconds - 86_400 }),
  );
  const night = writeProject(root, {
    n: 1,
    name: "Night Drive",
    client: "Ana Lima",
    units: [
      { name: "Intro", versions: 2 },
      { name: "Second Song", versions: 0 },
    ],
    nowSeconds,
  });
  // The newest save in the library: the assistant shows it.
  const harbor = writeProject(root, {
    n: 2,
    name: "Glass Harbor",
    client: LONG_CLIENT,
    units: [{ name: "The Long Way Back Home Through the Harbor Lights", versions: 1 }],
    nowSeconds: nowSeconds + 86_400 * 2,
  });
  // A bounce to deliver, and a REAPER backup beside the newest Intro.
  writeWav(join(night.dir, "Bounces", "Intro.wav"), { seconds: 1, rate: 48000 });
  const introDir = join(night.dir, "Sessions", "01 Intro");
  const intro = join(introDir, "Intro_v002.rpp");
  writeFileSync(join(introDir, "Intro_v002.rpp-bak"), reaperText({ tempo: 91 }));
  // Downloads: one that fits Night Drive, one at a rate the project doesn't use.
  const downloads = join(s, "home", "Downloads");
  writeWav(join(downloads, "Night Drive Intro vocal.wav"), { seconds: 1, rate: 48000 });
  writeWav(join(downloads, "Night Drive Intro guitar.wav"), { seconds: 1, rate: 44100 });
  // Folders of sessions outside any project, for organize: enough that the
  // wizard's review still fills the window after one is organized.
  for (const name of ["Old Song", "Beat Tape", "Demo Three", "Voice Memo", "Jam Night"]) {
    mkdirSync(join(s, "loose", name), { recursive: true });
    writeFileSync(join(s, "loose", name, `${name}.rpp`), reaperText());
  }

  // Nothing can reveal a folder here: no session bus and no registered programs.
  const program = await session.start({
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(s, "no-bus")}`,
    XDG_DATA_DIRS: join(s, "no-programs"),
  });
  if (!program) {
    console.log("SKIPPED: this tolvane has no browser host (--browser) yet");
    return SKIP;
  }
  const { url, call, until } = program;

  // The setup wizard first: what focus does on arrival, and a toast beside its buttons.
  await page.setViewportSize(SIZES[1]);
  await page.goto(url);
  await page.getByRole("status", { name: "Tolvane is starting" }).waitFor({ state: "detached" });
  const wizard = page.getByRole("dialog", { name: "Set up Tolvane" });
  await wizard.getByRole("button", { name: "Get started" }).waitFor();
  await page.waitForTimeout(FOCUS_TIP_SETTLE_MS);
  check("the wizard's first focus opens no tooltip", (await page.locator("[role=tooltip]").count()) === 0,
    await page.locator("[role=tooltip]").allInnerTexts().then((t) => t.join(" | ")));
  // Keyboard focus does open one, and it follows its control when the window changes size.
  await page.keyboard.press("Tab");
  const tip = page.locator("[role=tooltip]");
  await tip.waitFor();
  const tipped = page.locator("[aria-describedby=tolvane-tooltip]");
  await page.setViewportSize(SIZES[0]);
  await painted(page);
  await painted(page);
  const [tipBox, ownerBox] = [await rect(tip), await rect(tipped)];
  const tipCentre = (tipBox.left + tipBox.right) / 2;
  const ownerCentre = (ownerBox.left + ownerBox.right) / 2;
  check("a focus tooltip moves with its control after a resize", Math.abs(tipCentre - ownerCentre) <= 2,
    `tooltip centred at ${tipCentre}, its control at ${ownerCentre}`);
  await page.setViewportSize(SIZES[1]);

  // Through to the review of what the wizard found, where organizing raises a toast.
  await wizard.getByRole("button", { name: "Get started" }).click();
  await wizard.getByRole("button", { name: "Continue" }).click();
  page.once("dialog", (d) => d.accept(root));
  await wizard.getByRole("button", { name: "Choose folder…" }).click();
  await wizard.getByText(root, { exact: true }).waitFor();
  await wizard.getByRole("button", { name: "Continue" }).click();
  page.once("dialog", (d) => d.accept(join(s, "loose")));
  await wizard.getByRole("button", { name: "Add a folder" }).click();
  await wizard.getByRole("button", { name: "Scan", exact: true }).click();
  await wizard.getByRole("button", { name: "Review what I found" }).click({ timeout: WORK_TIMEOUT_MS });
  await wizard.getByRole("button", { name: "Leave all" }).click();
  const loose = wizard.getByRole("radiogroup", { name: "What to do with Old Song" });
  await loose.getByRole("radio", { name: /Make it a project here/ }).check();
  await wizard.getByRole("button", { name: /^Review 1 change/ }).click();
  await page.getByRole("dialog", { name: /^Organize 1 item/ }).getByRole("button", { name: "Organize", exact: true }).click();
  const organized = page.locator(".toast").first();
  await organized.waitFor({ timeout: WORK_TIMEOUT_MS });
  const toastBox = await rect(organized);
  // Where the user goes next: the end of the step, with "Continue".
  await wizard.locator(".wz-body").evaluate((el) => (el.scrollTop = el.scrollHeight));
  await painted(page);
  for (const button of await wizard.getByRole("button").all()) {
    if (!(await button.isVisible())) continue;
    const box = await rect(button);
    check("a toast leaves the wizard's buttons free", !overlaps(toastBox, box), `"${await organized.innerText()}" covers "${await button.innerText()}"`);
  }
  await wizard.getByRole("button", { name: "Continue" }).last().click();
  await wizard.getByRole("button", { name: "Open Tolvane" }).click();
  await wizard.waitFor({ state: "detached" });
  await until("the library indexed", async () => ((await call("list_projects")).length >= CLIENTS.length + 2 ? true : undefined), WORK_TIMEOUT_MS);

  // A delivery to mark, and a snapshot of a save made while Tolvane runs.
  await call("deliver_run", {
    projectId: night.id,
    specId: "hires",
    sources: [{ path: join(night.dir, "Bounces", "Intro.wav"), kind: "mix", title: "Intro", number: "01" }],
  });
  writeFileSync(intro, reaperText({ tempo: 92, tracks: 4 }));
  await until("a snapshot and a DAW backup in the history", async () => {
    const sources = new Set((await call("history_list", { path: intro })).map((e) => e.source));
    return sources.has("Tolvane") && sources.size > 1 ? true : undefined;
  }, WORK_TIMEOUT_MS);

  const view = (name) => page.locator(`section.page[data-view="${name}"]`);
  const nav = page.getByRole("navigation", { name: "Main" });

  for (const size of SIZES) {
    const at = `at ${size.width}×${size.height}`;
    await page.setViewportSize(size);

    // The library's filter bar keeps one row of selects whatever the clients are called.
    await nav.getByRole("button", { name: "Library", exact: true }).click();
    const selects = view("library").locator(".lib-filters .selects");
    await selects.waitFor();
    const [tops, widths] = await selects.evaluate((el) => [
      // One row per distinct vertical centre (controls of a row differ in height).
      [...new Set([...el.children].map((c) => Math.round((c.getBoundingClientRect().top + c.getBoundingClientRect().bottom) / 2)))],
      [...el.children].map((c) => Math.round(c.getBoundingClientRect().width)),
    ]);
    const client = selects.getByRole("combobox", { name: "Client" });
    const clientWidth = (await rect(client)).width;
    check(`the client filter stays narrow ${at}`, clientWidth <= 240, `${clientWidth} px`);
    check(`the filter bar keeps one row ${at}`, tops.length === 1 || (size.width < 1200 && tops.length <= 2),
      `${tops.length} rows of ${widths.join(" + ")} px`);
    await client.selectOption({ label: LONG_CLIENT });
    check(`the chosen long client is cut short ${at}`, (await rect(client)).width <= 240, `${(await rect(client)).width} px`);
    await client.selectOption({ label: "All clients" });

    // The project page: the drawer beside the list or as wide as it, "Show folder" fits.
    await page.locator(".card", { hasText: "Night Drive" }).first().click();
    const project = view("project");
    const drawer = project.locator("aside.drawer");
    await drawer.getByRole("heading", { name: "Intro", exact: true }).waitFor();
    const list = await rect(project.locator(".proj-list"));
    const side = await rect(drawer);
    const beside = side.top < list.bottom;
    check(`the drawer sits beside the list or spans the row ${at}`, beside || side.width >= list.width - 1,
      `drawer ${Math.round(side.width)} px under a ${Math.round(list.width)} px list`);
    // History: "Restore" lines up for Tolvane's snapshots and the DAW's backups.
    const history = drawer.getByRole("region", { name: "History" });
    await history.getByRole("button", { name: "Restore" }).nth(1).waitFor({ timeout: WORK_TIMEOUT_MS });
    const restores = await history.getByRole("button", { name: "Restore" }).evaluateAll((els) => els.map((e) => Math.round(e.getBoundingClientRect().right)));
    check(`history buttons line up ${at}`, new Set(restores).size === 1, restores.join(", "));

    // All sessions: the folder column keeps its end in view.
    await nav.getByRole("button", { name: "All sessions", exact: true }).click();
    const row = view("sessions").getByRole("row", { name: /The Long Way Back Home/ });
    await row.waitFor({ timeout: WORK_TIMEOUT_MS });
    const cell = row.getByRole("cell").nth(2);
    const shownEnd = await cell.evaluate((td) => {
      // The text that is actually drawn inside the cell's box, right to left.
      const box = td.getBoundingClientRect();
      const walker = document.createTreeWalker(td, NodeFilter.SHOW_TEXT);
      let last = null;
      for (let n = walker.nextNode(); n; n = walker.nextNode()) last = n;
      if (!last) return false;
      const range = document.createRange();
      range.setStart(last, last.length - 1);
      range.setEnd(last, last.length);
      const end = range.getBoundingClientRect();
      return end.right <= box.right + 0.5 && end.width > 0 && td.textContent.includes("01 The Long Way Back Home");
    });
    check(`the folder column shows the end of the path ${at}`, shownEnd, await cell.innerText());

    // Inbox: both rows' selects and buttons on the same lines.
    await nav.getByRole("button", { name: /^Inbox/ }).click();
    const rows = view("inbox").locator(".ib-row");
    await rows.nth(1).waitFor({ timeout: WORK_TIMEOUT_MS });
    for (const r of await rows.all()) {
      const picked = r.getByRole("combobox", { name: "Project" });
      if ((await picked.inputValue()) === "") await picked.selectOption({ label: "Night Drive · Ana Lima" });
    }
    await rows.nth(1).getByRole("combobox", { name: "Folder" }).waitFor();
    const column = async (name, edge) =>
      new Set(await rows.locator(name).evaluateAll((els, edge) => els.map((e) => Math.round(e.getBoundingClientRect()[edge])), edge));
    for (const [what, name, edge] of [
      ["project selects", "select[aria-label=Project]", "left"],
      ["folder selects", "select[aria-label=Folder]", "left"],
      ["ignore buttons", ".ib-actions .btn:first-child", "left"],
      ["file buttons", ".ib-actions .btn:last-child", "right"],
    ]) {
      const xs = await column(name, edge);
      check(`inbox ${what} line up ${at}`, xs.size === 1, [...xs].join(", "));
    }
    const fileAnyway = view("inbox").getByRole("button", { name: "File anyway" });
    check(`the inbox offers "File anyway" for the odd rate ${at}`, (await fileAnyway.count()) === 1);

  }
  await page.setViewportSize(SIZES[0]);

  // The palette's highlighted row stays in sight.
  await page.keyboard.press("Control+KeyK");
  const palette = page.getByRole("dialog", { name: "Search" });
  const results = palette.getByRole("listbox", { name: "Results" });
  await results.getByRole("option").nth(15).waitFor();
  for (let i = 0; i < 15; i++) await page.keyboard.press("ArrowDown");
  await painted(page);
  const highlighted = results.locator("[aria-selected=true]");
  const [hiBox, listBox] = [await rect(highlighted), await rect(results)];
  check("the palette's highlighted row is in sight", hiBox.top >= listBox.top - 0.5 && hiBox.bottom <= listBox.bottom + 0.5,
    `row ${Math.round(hiBox.top)}–${Math.round(hiBox.bottom)}, list ${Math.round(listBox.top)}–${Math.round(listBox.bottom)}`);
  await page.keyboard.press("Escape");

  // Colours: status choices in every state, lamps' labels and muted texts, both themes.
  const statuses = view("deliveries").getByRole("radiogroup", { name: "Delivery status" }).first();
  for (const theme of ["dark", "light"]) {
    await setTheme(page, theme);
    await nav.getByRole("button", { name: "Deliveries", exact: true }).click();
    await statuses.waitFor({ timeout: WORK_TIMEOUT_MS });
    for (const label of ["Ready to send", "Sent", "Changes requested", "Ready to send"]) {
      await statuses.getByRole("radio", { name: label }).click();
      await painted(page);
      for (const p of await lowContrast(page, ".seg")) check(`contrast of a status choice (${theme}, ${label} chosen)`, false, JSON.stringify(p));
    }
    for (const [route, where] of [
      ["deliveries", ".dl-card"],
      ["inbox", ".ib-match, .ib-meta"],
      ["sessions", ".ss-table"],
      ["library", ".lib-filters, .card"],
    ]) {
      await call("show_main", { route: route === "deliveries" ? "library" : route });
      if (route === "deliveries") await nav.getByRole("button", { name: "Deliveries", exact: true }).click();
      await view(route).locator(where).first().waitFor({ timeout: WORK_TIMEOUT_MS });
      await painted(page);
      for (const p of await lowContrast(page, `section.page ${where.split(", ").join(", section.page ")}`)) {
        check(`contrast in ${route} (${theme})`, false, JSON.stringify(p));
      }
    }
    // Muted text on a highlighted palette row.
    await page.keyboard.press("Control+KeyK");
    await results.getByRole("option").nth(3).waitFor();
    await page.keyboard.press("ArrowDown");
    await painted(page);
    for (const p of await lowContrast(page, ".palette li.hi")) check(`contrast of the palette's highlighted row (${theme})`, false, JSON.stringify(p));
    await page.keyboard.press("Escape");
  }

  // A failed "Show folder" says so.
  await call("show_main", { route: `project:${night.id}` });
  const project = view("project");
  await project.getByRole("heading", { name: "Night Drive", level: 1 }).waitFor();
  await project.locator("header").getByRole("button", { name: "Show folder" }).click();
  const failed = page.locator(".toast.bad").first();
  await failed.waitFor({ timeout: WORK_TIMEOUT_MS }).catch(() => {});
  check("a failed \"Show folder\" shows a toast", (await failed.count()) > 0);

  // The assistant panel at its real size: small icon buttons, a two-line
  // session line. It follows the project the main window shows.
  await call("show_main", { route: `project:${harbor.id}` });
  await project.getByRole("heading", { name: "Glass Harbor", level: 1 }).waitFor();
  const assistant = await session.context.newPage();
  session.watch(assistant);
  await assistant.setViewportSize(PANEL);
  await assistant.goto(url.replace("/#key=", "/assistant.html#key="));
  await assistant.locator(".as-pill").getByRole("button", { name: "Expand assistant" }).click();
  const panel = assistant.getByRole("region", { name: "Tolvane assistant" });
  await panel.locator(".as-sub", { hasText: "Glass Harbor" }).waitFor({ timeout: WORK_TIMEOUT_MS });
  for (const [name, tipText] of [
    ["Collapse", "Back to the small bar"],
    ["Hide to the screen edge", "Tuck away to a dot at the screen edge"],
  ]) {
    const button = panel.getByRole("button", { name, exact: true });
    const box = await rect(button);
    check(`the panel's "${name}" is a small icon button`, box.width <= 40, `${Math.round(box.width)} px wide`);
    check(`the panel's "${name}" has its tooltip`, (await button.getAttribute("data-tip")) === tipText);
  }
  const line = panel.locator(".as-sub");
  const { lines, clipped } = await line.evaluate((el) => {
    const height = el.getBoundingClientRect().height;
    const lineHeight = parseFloat(getComputedStyle(el).lineHeight);
    return { lines: Math.round(height / lineHeight), clipped: el.scrollHeight > el.clientHeight };
  });
  check("the session line takes at most two lines", lines <= 2, `${lines} lines`);
  check("the long session line is cut short", clipped);
  for (const theme of ["dark", "light"]) {
    await setTheme(assistant, theme);
    for (const p of await lowContrast(assistant, ".as-panel")) check(`contrast in the assistant panel (${theme})`, false, JSON.stringify(p));
  }

  // Organize without a library folder: its buttons hold their texts.
  await assistant.close();
  const library = (await call("list_roots")).find((r) => r.kind === "library");
  await call("remove_root", { id: library.id });
  for (const size of SIZES) {
    await page.setViewportSize(size);
    await call("show_main", { route: "organize" });
    await view("organize").getByRole("button", { name: "Choose library folder…" }).waitFor({ timeout: WORK_TIMEOUT_MS });
    for (const button of await view("organize").getByRole("button").all()) {
      if (!(await button.isVisible())) continue;
      check(`organize's "${await button.innerText()}" holds its text at ${size.width}×${size.height}`, await fits(button));
    }
  }

  assert.deepEqual(problems, [], `${problems.length} layout problems`);
  return 0;
}

await session.run(main);
