import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { FileDropEvent } from "../shared";
import { flush, inboxItem, inboxSuggestion, mountHarness } from "../shared/testing";
import type { FakeHost, Harness } from "../shared/testing";
import { Assistant } from "./AssistantPage";

let page: Harness;
let host: FakeHost;
let box: HTMLDivElement;
let active: Record<string, unknown> | null;
let drop: ((e: FileDropEvent) => void) | null;
let dropAnswer: unknown[];

beforeEach(() => {
  active = null;
  drop = null;
  dropAnswer = [];
  page = mountHarness((cmd, args) => {
    if (cmd === "get_settings") return { "assistant.mode": "panel" };
    if (cmd === "live_context") {
      return { reaper: null, protools: null, running: [], connected: [], notes: [], active };
    }
    if (cmd === "inbox_items")
      return [
        inboxItem({ path: "/dl/a.wav", suggestion: inboxSuggestion({ projectId: "p1", subfolder: "Media", reason: "name" }) }),
        inboxItem({ path: "/dl/b.wav", suggestion: inboxSuggestion({ projectId: "other", subfolder: "Media", reason: "name" }) }),
      ];
    if (cmd === "inbox_file") return { batchId: "b", filed: (args.items as { path: string }[]).map((i) => `/p/Media/${i.path.slice(4)}`), errors: [] };
    if (cmd === "drop_on_assistant") return dropAnswer;
    return null;
  });
  host = page.host;
  box = page.box;
  host.onFileDrop = async (handler) => {
    drop = handler;
    return () => (drop = null);
  };
});

const button = (text: string) => [...box.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const calls = (cmd: string) => host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

afterEach(() => page.unmount());

const emit = (event: string, payload?: unknown) => page.emit(event, payload);

describe("assistant page", () => {
  it("shows nothing while hidden, fetches again when shown, and leaves moving the window to the back end", async () => {
    await page.render(<Assistant />);
    await emit("assistant-mode", "pill");
    expect(box.querySelector(".as-name")?.textContent).toBe("No session yet");
    // The back end sizes and places the window for each shape; nothing on the page drags it.
    expect(box.querySelector("[data-drag-region]")).toBeNull();

    await emit("assistant-visible", false);
    expect(box.innerHTML).toBe("");
    const asked = host.calls.filter((c) => c.cmd === "live_context").length;
    await emit("assistant-visible", true);
    expect(box.querySelector(".as-pill")).not.toBeNull();
    expect(host.calls.filter((c) => c.cmd === "live_context").length).toBe(asked + 1);
  });

  it("without any session offers only Open Tolvane and says it shows the most recent save", async () => {
    await page.render(<Assistant />);
    const panel = box.querySelector('[aria-label="Tolvane assistant"]')!;
    expect(panel.querySelector("b")?.textContent).toBe("No session yet");
    expect(panel.textContent).toContain("Save a session in any DAW and it shows up here");
    expect([...panel.querySelectorAll(".as-actions button")].map((b) => b.textContent)).toEqual(["Open Tolvane"]);
    expect(panel.querySelector(".as-foot")?.textContent).toBe("Showing your most recent save");
  });

  it.each([
    [[{ file: "/d/a.wav", copiedTo: "/p/a.wav", onTrack: true, message: "a.wav is on a new track" }], "a.wav is on a new track"],
    [
      [
        { file: "/d/a.wav", copiedTo: "/p/a.wav", onTrack: true, message: "x" },
        { file: "/d/b.wav", copiedTo: "/p/b.wav", onTrack: false, message: "y" },
        { file: "/d/c.wav", copiedTo: null, onTrack: false, message: "z" },
      ],
      "3 files: 1 on tracks, 2 filed",
    ],
  ])("a drop of %# shows its message", async (answer, text) => {
    dropAnswer = answer;
    await page.render(<Assistant />);
    await act(async () => {
      drop!({ type: "drop", paths: answer.map((a) => a.file) });
      await flush();
    });
    expect(calls("drop_on_assistant")).toEqual([{ paths: answer.map((a) => a.file) }]);
    expect(box.querySelector(".as-message")?.textContent).toBe(text);
  });

  it("from the main window's session offers no import, but files the project's inbox files", async () => {
    active = {
      source: "tolvane-app", confident: true, daw: "reaper", name: "Song_v002.rpp", path: "/p/Song_v002.rpp", version: 2, modified: null,
      project: { id: "p1", name: "Night", client: "Ana", path: "/p", unitLabel: "Song" }, unit: null,
      capabilities: ["live.import", "live.save_version"],
    };
    await page.render(<Assistant />);
    expect(box.querySelector(".as-title b")?.textContent).toBe("Song v002");
    expect(box.textContent).toContain("1 new file for Night: a.wav.");
    expect(button("Import to new tracks")).toBeUndefined();
    await act(async () => {
      button("Just file it")!.click();
      await flush();
    });
    expect(calls("inbox_file")).toEqual([{ items: [{ path: "/dl/a.wav", projectId: "p1", subfolder: "Media" }], mode: "move" }]);
    expect(calls("live_action")).toEqual([]);
    expect(box.querySelector(".as-message")?.textContent).toBe("Filed 1");
  });
});
