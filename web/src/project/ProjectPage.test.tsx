import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { FileDropEvent } from "../shared";
import { ToastProvider } from "../shared";
import { flush, mountHarness, projectMeta, sessionRow } from "../shared/testing";
import type { Harness } from "../shared/testing";
import type { HistoryEntry, ProjectDetail, SessionGroup } from "../shared/types";
import { ProjectPage } from "./ProjectPage";

let page: Harness;
let project: ProjectDetail;
let history: HistoryEntry[];
let drop: ((e: FileDropEvent) => void) | null;

const group = (dir: string, base: string, daw: string, versions: number): SessionGroup => {
  const rows = Array.from({ length: versions }, (_, i) => {
    const v = versions - i;
    const ext = daw === "pro-tools" ? "ptx" : "rpp";
    return sessionRow({ path: `${dir}/${base}_v00${v}.${ext}`, name: `${base}_v00${v}.${ext}`, daw, dir, version: v, modified: 1000 + v });
  });
  return { daw, baseName: base, latest: rows[0], versions: rows };
};

const entries = (n: number): HistoryEntry[] =>
  Array.from({ length: n }, (_, i) => ({ path: `/h/${i}`, at: 100 + i, size: 1, name: `Song_v00${i}.rpp`, source: "Tolvane", restorable: true }));

beforeEach(() => {
  drop = null;
  history = entries(4);
  project = {
    path: "/lib/Ana/Night",
    meta: projectMeta({ id: "p1", name: "Night", client: "Ana", category: "Music", status: "Active", template: "music-album", unitLabel: "Song",
      sessionsFolder: "Sessions", stages: ["Writing", "Mixing"], sampleRate: 48000, bitDepth: 24 }),
    units: [
      { unit: { number: "01", name: "Intro", stage: "Demo", folder: "01 Intro" }, sessions: [group("/lib/Ana/Night/Sessions/01 Intro", "Intro", "reaper", 3)] },
      { unit: { number: "02", name: "Film", stage: "Mixing", folder: "02 Film" }, sessions: [group("/lib/Ana/Night/Sessions/02 Film", "Film", "pro-tools", 1)] },
    ],
    otherSessions: [],
  };
  page = mountHarness((cmd) => {
    switch (cmd) {
      case "get_project":
        return project;
      case "history_list":
        return history;
      case "session_notes":
        return [];
      case "parse_session":
        return { tempo: 120, sampleRate: 48000, trackCount: 3, trackNames: [], media: [], missingMedia: 0, plugins: ["EQ"], markers: [], timeUnit: "seconds" };
      case "media_report":
        return { sessions: [], projectDir: "/lib/Ana/Night", mediaDir: "/lib/Ana/Night/Media", files: [], outside: 0, outsideBytes: 0, missing: 0, shared: 0, protected: 0 };
      case "backup_get_targets":
      case "backup_status":
      case "convert_targets":
      case "daw_templates_list":
        return [];
      case "live_context":
        return { reaper: null, protools: null, running: [], connected: [], active: null, notes: [] };
      case "import_to_project":
        return ["/lib/Ana/Night/a.wav", "/lib/Ana/Night/b.wav"];
      default:
        return null;
    }
  });
  page.host.onFileDrop = async (handler) => {
    drop = handler;
    return () => (drop = null);
  };
});

afterEach(() => {
  page.unmount();
  document.body.innerHTML = "";
});

const start = () =>
  page.render(
    <ToastProvider>
      <ProjectPage id="p1" onLibrary={() => {}} />
    </ToastProvider>,
  );
const calls = (cmd: string) => page.host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const text = () => document.body.textContent ?? "";
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === label);
const click = async (el: Element | undefined | null) =>
  act(async () => {
    (el as HTMLElement).click();
    await flush();
  });

describe("project page", () => {
  it("shows units with their own stage first, selects the first unit and tells the back end", async () => {
    await start();
    expect(document.querySelector("h1")?.textContent).toBe("Night");
    expect(text()).toContain("48 kHz · 24-bit");
    expect(text()).toContain("2 songs");
    const stage = document.querySelector<HTMLSelectElement>('[aria-label="Stage of Intro"]')!;
    expect([...stage.options].map((o) => o.value)).toEqual(["Demo", "Writing", "Mixing"]);
    expect(calls("set_ui_focus").at(-1)).toEqual({ projectId: "p1", sessionPath: project.units[0].sessions[0].latest.path });
    expect(document.querySelectorAll(".tape .tick")).toHaveLength(3);
    expect(text()).toContain("3 tracks · 1 plug-in");
    page.unmount();
    expect(calls("set_ui_focus").at(-1)).toEqual({ projectId: null, sessionPath: null });
  });

  it("loads the selected group's notes once for its tape and its notes, and both show a note added", async () => {
    let notes: { id: number; sessionPath: string; body: string; tag: string | null; createdAt: string }[] = [];
    const answer = page.host.answer!;
    page.host.answer = (cmd, args) => {
      if (cmd === "session_notes") return notes;
      if (cmd === "add_note") {
        notes = [{ id: 1, sessionPath: project.units[0].sessions[0].latest.path, body: "Vocals up", tag: "vox", createdAt: "2026-01-05T10:00:00Z" }];
        return notes[0];
      }
      return answer(cmd, args);
    };
    await start();
    expect(calls("session_notes")).toHaveLength(1);
    const box = document.querySelector<HTMLTextAreaElement>('textarea[aria-label="Note"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(box, "Vocals up");
      box.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("Add note"));
    await act(flush);
    expect(document.querySelector(".notes li")?.textContent).toContain("Vocals up");
    expect(document.querySelector(".tick-label.newest")?.textContent).toBe("v003");
    expect(document.querySelector(".tick.newest")?.getAttribute("data-tip")).toContain("Vocals up");
  });

  it.each([
    [4, null],
    [5, "Show all 5"],
  ])("with %d history entries offers %s", async (n, offer) => {
    history = entries(n);
    await start();
    expect(document.querySelectorAll(".history li")).toHaveLength(4);
    expect(button("Show all 5")?.textContent ?? null).toBe(offer);
    if (offer) {
      await click(button(offer));
      expect(document.querySelectorAll(".history li")).toHaveLength(5);
    }
  });

  it("reads a Pro Tools session only through Pro Tools, and only while it is open there", async () => {
    await start();
    const before = calls("parse_session").length;
    await click(document.querySelectorAll('[role="row"][tabindex="0"]')[1]);
    expect(calls("parse_session")).toHaveLength(before);
    expect(text()).not.toContain("Reading the session");
    expect(text()).toContain("Open this session in Pro Tools to see its tracks, media and plug-ins here.");
  });

  it("shows an adopted project's sessions at once, without units", async () => {
    project.meta.layout = "adopted";
    project.units = [];
    project.otherSessions = [group("/lib/Ana/Night", "Loose", "reaper", 2)];
    await start();
    const tabs = [...document.querySelectorAll('[role="tab"]')].map((t) => t.textContent);
    expect(tabs).toEqual(["Sessions (1)", "Deliveries"]);
    expect(text()).toContain("In place");
    expect(text()).not.toContain("songs");
    expect(document.querySelector(".session-row")?.getAttribute("aria-pressed")).toBe("true");
  });

  it("files dropped files into the project while the deliveries tab is shown", async () => {
    await start();
    await click(document.querySelector('[role="tab"]:last-child'));
    await act(async () => drop!({ type: "enter", paths: ["/d/a.wav"] }));
    expect(text()).toContain("Drop to file into Night");
    await act(async () => {
      drop!({ type: "drop", paths: ["/d/a.wav", "/d/b.wav"] });
      await flush();
    });
    expect(calls("import_to_project")).toEqual([{ id: "p1", paths: ["/d/a.wav", "/d/b.wav"] }]);
    expect(text()).toContain("Filed 2 files into the project");
    expect(text()).not.toContain("Drop to file into");
  });

  it("adds a unit from the input and empties it", async () => {
    await start();
    const input = document.querySelector<HTMLInputElement>('[aria-label="Add a song"]')!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, " Outro ");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await click(button("Add"));
    expect(calls("add_unit")).toEqual([{ id: "p1", name: "Outro" }]);
    expect(input.value).toBe("");
  });

  it("shows the error text when the project is gone", async () => {
    page.host.answer = (cmd) => {
      if (cmd === "get_project") throw new Error("Project not found");
      return null;
    };
    await start();
    expect(document.querySelector(".proj-error")?.textContent).toBe("Project not found");
  });
});
