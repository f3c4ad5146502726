import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, liveState, mountHarness, projectMeta, reaperBridge, sessionRow } from "../shared/testing";
import type { Harness } from "../shared/testing";
import type { ProjectSummary, Root } from "../shared/types";
import { afterPaint } from "../shared/marks";
import { LibraryView } from "./LibraryView";
import { FILTERS_KEY } from "./rules";
import { MORE_CARDS, firstCards } from "./LibraryView";

let page: Harness;
let roots: Root[];
let projects: ProjectSummary[] | Error;
let opened: string[];
let dialogs: string[];

const summary = (id: string, client: string, lastModified: number, status = "Active"): ProjectSummary => ({
  path: `/lib/${client}/${id}`,
  meta: projectMeta({ id, name: id, client, category: "Music", status, unitLabel: "Song" }),
  lastModified,
  unitsTotal: 2,
  unitsDone: 1,
  sessionCount: 3,
  daws: ["reaper"],
  activity: [0, 2, 5],
});

beforeEach(() => {
  localStorage.clear();
  roots = [{ id: 1, path: "/lib", kind: "library" }];
  projects = [summary("Night Drive", "Ana", 300), summary("Cues", "Studio B", 200), summary("Old", "Ana", 900, "Archived")];
  opened = [];
  dialogs = [];
  page = mountHarness((cmd) => {
    if (cmd === "list_roots") return roots;
    if (cmd === "list_projects") {
      if (projects instanceof Error) throw projects;
      return projects;
    }
    if (cmd === "search_sessions") return [sessionRow({ path: "/x/a.rpp", daw: "reaper", name: "a.rpp", projectId: null })];
    if (cmd === "live_context") return { reaper: null, protools: null, running: [], connected: [], active: null, notes: [] };
    return null;
  });
  page.host.openDialog = async (options) => {
    dialogs.push(options.title ?? "");
    return null;
  };
});

afterEach(() => {
  page.unmount();
  document.body.innerHTML = "";
});

const start = () =>
  page.render(<LibraryView onProject={(id) => opened.push(id)} onSearch={() => {}} onNewProject={() => opened.push("+new")} />);
const cards = () => [...document.querySelectorAll(".card .card-name")].map((n) => n.textContent);
const sections = () => [...document.querySelectorAll(".lib-section-head")].map((n) => n.childNodes[1]?.textContent);
const byText = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;

async function type(value: string) {
  const input = document.querySelector<HTMLInputElement>('[aria-label="Filter projects by name"]')!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
}

describe("library view", () => {
  it("shows open projects by client, most recent client first, and opens a card", async () => {
    await start();
    expect(sections()).toEqual(["Ana", "Studio B"]);
    expect(cards()).toEqual(["Night Drive", "Cues"]);
    await act(async () => (document.querySelector<HTMLButtonElement>(".card")!).click());
    expect(opened).toEqual(["Night Drive"]);
  });

  it("filters by name, counts, clears, and stores the filters without the name", async () => {
    localStorage.setItem(FILTERS_KEY, JSON.stringify({ q: "old", status: "all", byClient: false }));
    await start();
    expect((document.querySelector<HTMLInputElement>('[aria-label="Filter projects by name"]'))!.value).toBe("");
    expect(cards()).toEqual(["Old", "Night Drive", "Cues"]);
    await type("cue");
    expect(cards()).toEqual(["Cues"]);
    expect(document.querySelector(".lib-count")?.textContent).toContain("1 of 3 projects");
    expect(JSON.parse(localStorage.getItem(FILTERS_KEY)!)).toMatchObject({ q: "cue", status: "all", byClient: false });
    await type("zzz");
    expect(document.body.textContent).toContain("Nothing matches");
    await act(async () => byText("Clear filters").click());
    expect(cards()).toEqual(["Night Drive", "Cues"]);
    expect(JSON.parse(localStorage.getItem(FILTERS_KEY)!)).toMatchObject({ status: "open", byClient: true, q: "" });
  });

  it("without a library root asks for a folder, and New project opens the chooser", async () => {
    roots = [{ id: 2, path: "/old", kind: "index" }];
    await start();
    expect(document.body.textContent).toContain("Choose where your projects live");
    await act(async () => {
      byText("New project").click();
      await flush();
    });
    expect(dialogs).toEqual(["Choose the folder where your projects will live"]);
    expect(opened).toEqual([]);
  });

  it("marks its first cards painted, and each name typed once its list is painted", async () => {
    const measures = (name: string) => performance.getEntriesByName(`tolvane:${name}`, "measure");
    // An earlier test's view may still wait for its paint to measure: let it
    // (paints come in order), then start clean.
    await new Promise<void>((resolve) => afterPaint(resolve));
    performance.clearMeasures();
    await start();
    await vi.waitFor(() => expect(measures("library")).toHaveLength(1));
    await type("cue");
    await vi.waitFor(() => expect(measures("library-filter").map((m) => (m as PerformanceMeasure).detail)).toEqual([{ q: "cue" }]));
  });

  it("lists the clients in the reader's order only once the first cards are painted", async () => {
    // The first comparison by language in a page starts the browser's collation: not before the cards show.
    const compare = vi.spyOn(String.prototype, "localeCompare");
    try {
      projects = [summary("Night Drive", "ana", 300), summary("Cues", "Zed", 200), summary("Loops", "Björk", 100)];
      await start();
      expect(cards()).toEqual(["Night Drive", "Cues", "Loops"]);
      expect(compare).not.toHaveBeenCalled();
      const clients = () => [...document.querySelectorAll('[aria-label="Client"] option')].map((o) => o.textContent);
      await vi.waitFor(() => expect(clients()).toEqual(["All clients", "ana", "Björk", "Zed"]));
    } finally {
      compare.mockRestore();
    }
  });

  it("searches the sessions outside projects only when there are no projects to show", async () => {
    await start();
    expect(cards()).toEqual(["Night Drive", "Cues"]);
    expect(page.host.calls.filter((c) => c.cmd === "search_sessions")).toEqual([]);
  });

  it("with no projects counts the sessions outside projects", async () => {
    projects = [];
    await start();
    expect(document.body.textContent).toContain(
      "Meanwhile, 1 existing sessions are already indexed under All sessions.",
    );
    await act(async () => byText("New project").click());
    expect(opened).toEqual(["+new"]);
  });

  it("shows a load error under the placeholders", async () => {
    projects = new Error("index is locked");
    await start();
    expect(document.querySelector(".lib-error")?.textContent).toBe("index is locked");
  });

  it("lights a card whose folder holds the open REAPER project, and offers the way there", async () => {
    await start();
    await page.emit(
      "live-changed",
      liveState({ reaper: reaperBridge({ name: "Mix.rpp", path: "/lib/Studio B/Cues/Sessions/Mix.rpp", tracks: 2 }), running: ["reaper"] }),
    );
    const live = [...document.querySelectorAll(".card.live .card-name")].map((n) => n.textContent);
    expect(live).toEqual(["Cues"]);
    const strip = document.querySelector('[aria-label="Open now"]')!;
    expect(strip.textContent).toContain("Open in REAPER");
    await act(async () => byText("Go to project").click());
    expect(opened).toEqual(["Cues"]);
  });

  it.each([
    ["a window", 1024, 768, 12],
    ["a small window", 600, 480, 6],
  ])("builds %s's worth of cards at once and more as the end of the page comes near, counting every project", async (_, width, height, first) => {
    let near: ((entries: { isIntersecting: boolean }[]) => void) | null = null;
    const real = globalThis.IntersectionObserver;
    const size = { width: window.innerWidth, height: window.innerHeight };
    globalThis.IntersectionObserver = class {
      constructor(cb: (entries: { isIntersecting: boolean }[]) => void) {
        near = cb;
      }
      observe() {}
      disconnect() {}
    } as unknown as typeof IntersectionObserver;
    Object.assign(window, { innerWidth: width, innerHeight: height });
    try {
      expect(firstCards(width, height)).toBe(first);
      projects = Array.from({ length: 200 }, (_, i) => summary(`P${i}`, "Ana", 1000 - i));
      await start();
      expect(cards()).toHaveLength(first);
      expect(document.querySelector(".lib-section-head .count")?.textContent).toBe("200 projects");
      await act(async () => {
        near!([{ isIntersecting: true }]);
        await flush();
      });
      expect(cards()).toHaveLength(first + MORE_CARDS);
      await type("P19");
      // A new list starts again from the first cards.
      const matches = ["P19", "P190", "P191", "P192", "P193", "P194", "P195", "P196", "P197", "P198", "P199"];
      expect(cards()).toEqual(matches.slice(0, first));
    } finally {
      globalThis.IntersectionObserver = real;
      Object.assign(window, { innerWidth: size.width, innerHeight: size.height });
    }
  });
});
