// What the page does with a value from the back end that is not of the shape
// its type declares: the call fails at once with a message naming the command
// and the field, and a bad event never reaches a view.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MockInstance } from "vitest";
import { coreApi, featureApi } from "./api";
import type { CommandName } from "./commands";
import type { EventName, EventPayloads } from "./events";
import { useLiveStatus } from "./hooks";
import { subscribe } from "./subscribe";
import {
  dawTemplate,
  inboxItem,
  inboxSuggestion,
  liveState,
  mountHarness,
  projectMeta,
  projectSummary,
  protoolsLive,
  sessionRow,
} from "./testing";
import type { Harness } from "./testing";
import type { Delivery, DeliverSpec, OrganizeCandidate, ParsedSession } from "./types";

let page: Harness;
let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  page?.unmount();
  consoleError.mockRestore();
});

/** What a call made of the answer: its value, or the message it failed with. */
async function outcome(run: () => Promise<unknown>): Promise<{ value?: unknown; failure?: string }> {
  return run().then(
    (value) => ({ value }),
    (err: unknown) => ({ failure: err instanceof Error ? err.message : String(err) }),
  );
}

// Values as the back end's writers make them.
const spec: DeliverSpec = {
  id: "s1",
  name: "Streaming",
  description: "",
  items: [{ label: "Master", appliesTo: "mix", format: "wav", sampleRate: 48000, bits: 24, kbps: null, channels: null, loudness: { target: -14, tolerance: 1, ceiling: -1, normalize: true } }],
  naming: "{title}",
  stemNaming: "{title} {stem}",
  zip: false,
  builtin: true,
};
const measured = { integrated: -14.2, range: 5, truePeak: -1.1, samplePeak: null };
const delivery: Delivery = {
  id: "d1",
  projectId: "p1",
  projectName: "Night",
  client: "Ana",
  spec: "Streaming",
  revision: 1,
  createdAt: 100,
  folder: "/p/Deliverables/r1",
  zip: null,
  sheet: "/p/Deliverables/r1/sheet.txt",
  files: [{ name: "a.wav", path: "/p/a.wav", item: "Master", title: "A", source: "/b/a.wav", format: "wav", sampleRate: 48000, bits: 24, kbps: null, channels: 2, seconds: 3, before: measured, after: measured, gainDb: 0, checks: [{ label: "Peak", ok: true, detail: "" }], ok: true }],
  problems: 0,
  status: "ready",
  statusAt: 100,
  note: "",
};
const candidate: OrganizeCandidate = {
  id: "c1",
  kind: "loose",
  daw: "reaper",
  path: "/m/a.rpp",
  name: "a",
  client: "",
  sessions: [sessionRow({ path: "/m/a.rpp" })],
  latest: 5,
  root: null,
  rootKind: null,
  actions: ["move", "leave", "ignore"],
  recommended: "move",
  note: "",
};
const parsed: ParsedSession = {
  tempo: 120,
  sampleRate: 48000,
  trackCount: 2,
  trackNames: ["Kick", "Bass"],
  media: [{ path: "/m/k.wav", exists: true }],
  missingMedia: 0,
  plugins: [],
  markers: [{ name: "Verse", position: null, regionEnd: null }],
  timeUnit: "seconds",
};

const context = { reaper: null, protools: null, running: [], connected: [], active: null, notes: [] };

describe("answers decoded at the boundary", () => {
  it.each<[string, string, () => Promise<unknown>, unknown, RegExp]>([
    ["a live context without its list of running DAWs", "live_context", () => coreApi.liveContext(), { ...context, running: undefined }, /"live_context"[\s\S]*running/],
    [
      "a live context whose Pro Tools part lacks its path",
      "live_context",
      () => coreApi.liveContext(),
      { ...context, protools: { name: "Film", playing: false, recording: true, sampleRate: 48000 } },
      /"live_context"[\s\S]*protools\.path/,
    ],
    ["an unknown source of the active session", "live_context", () => coreApi.liveContext(), { ...context, active: { source: "psychic" } }, /active\.source/],
    ["a root of an unknown kind", "list_roots", () => coreApi.listRoots(), [{ id: 1, path: "/m", kind: "cloud" }], /"list_roots"[\s\S]*\[0\]\.kind/],
    ["a setting that is not text", "get_settings", () => coreApi.getSettings(), { "backup.auto": false }, /"get_settings"/],
  ])("rejects %s with a message naming the field", async (_name, cmd, run, answer, message) => {
    page = mountHarness((c) => (c === cmd ? answer : null));
    const failure = await run().then(
      () => null,
      (err: unknown) => err,
    );
    expect(failure).toBeInstanceOf(Error);
    expect(consoleError).toHaveBeenCalledTimes(1);
    expect((failure as Error).message).toMatch(/^The program sent its answer to /);
    expect((failure as Error).message).toMatch(message);
  });

  // Each row: a value as the back end writes it, which must pass as it is,
  // then a fault the page must refuse, with the field the message names.
  it.each<[string, CommandName, () => Promise<unknown>, unknown, unknown, RegExp]>([
    [
      "a project without sessions, whose newest save is null",
      "list_projects",
      () => coreApi.listProjects(),
      [projectSummary({ path: "/lib/a", meta: projectMeta({ id: "a", due: "2026-01-02" }) })],
      [{ path: "/lib/a", meta: { id: "a", name: "A" } }],
      /\[0\]\.meta\.client/,
    ],
    [
      "a project page's session group",
      "get_project",
      () => coreApi.getProject("p1"),
      { path: "/p", meta: projectMeta({ id: "p1" }), units: [], otherSessions: [{ baseName: "a", daw: "reaper", latest: sessionRow({ path: "/p/a.rpp" }), versions: [] }] },
      { path: "/p", meta: projectMeta({ id: "p1" }), units: [], otherSessions: [{ baseName: "a", daw: "reaper", latest: { path: "/p/a.rpp" }, versions: [] }] },
      /otherSessions\[0\]\.latest\.name/,
    ],
    ["a parsed session with a marker of no finite position", "parse_session", () => coreApi.parseSession("/a.rpp"), parsed, { ...parsed, timeUnit: "bars" }, /timeUnit/],
    [
      "an inbox file and its suggestion",
      "inbox_items",
      () => featureApi.inboxItems(),
      [inboxItem({ path: "/dl/a.wav", audio: { sampleRate: 48000, channels: 2, bits: 24, duration: 1.5 }, suggestion: inboxSuggestion({ projectId: "p1" }) })],
      [inboxItem({ path: "/dl/a.bin", kind: "other" as "audio" })],
      /\[0\]\.kind/,
    ],
    ["a delivery of the register", "deliveries_list", () => featureApi.deliveries("p1"), [delivery], [{ ...delivery, status: "lost" }], /\[0\]\.status/],
    ["a delivery spec", "deliver_specs", () => featureApi.deliverSpecs(), [spec], [{ ...spec, items: [{ ...spec.items[0], format: "ogg" }] }], /items\[0\]\.format/],
    ["an organize candidate", "organize_candidates", () => featureApi.organizeCandidates(), { candidates: [candidate], organized: 1, loose: 1 }, { candidates: [{ ...candidate, actions: ["burn"] }], organized: 1, loose: 1 }, /actions\[0\]/],
    ["Pro Tools' mix sources", "protools_mix_sources", () => featureApi.protoolsMixSources(), [["output", "Out 1-2"], ["bus", "Mix"]], [["aux", "Mix"]], /\[0\]\[0\]/],
    ["a REAPER template", "daw_templates_list", () => featureApi.dawTemplates(), [dawTemplate({ id: "t1", reaper: { sampleRate: 48000, tempo: 120, beatsPerBar: 4, tracks: [{ name: "Kick", color: "", child: false }] } })], [dawTemplate({ id: "t1", reaper: { sampleRate: 48000, tempo: 120, beatsPerBar: 4, tracks: [{ name: "Kick" }] } as never })], /reaper\.tracks\[0\]\.color/],
    ["the assistant's behaviour", "get_assistant_behaviour", () => featureApi.getAssistantBehaviour(), "shortcut", "sometimes", /"get_assistant_behaviour"/],
    ["a command that answers nothing", "rescan", () => coreApi.rescan(), null, { started: true }, /"rescan"/],
  ])("takes %s as sent, and refuses a fault in it", async (_name, cmd, run, good, bad, field) => {
    let answer: unknown = good;
    page = mountHarness((c) => (c === cmd ? answer : null));
    expect(await outcome(run)).toEqual({ value: good });
    expect(consoleError).not.toHaveBeenCalled();
    answer = bad;
    const { failure } = await outcome(run);
    expect(failure).toMatch(new RegExp(`^The program sent its answer to "${cmd}" in a form this page does not know:`));
    expect(failure).toMatch(field);
    // Reported in a build too, where the browser tests look for it.
    expect(consoleError).toHaveBeenCalledWith(expect.stringMatching(/^tolvane: The program sent its answer/));
  });

  it("hands a well-formed answer through as it came", async () => {
    const answer = { ...context, protools: protoolsLive({ name: "Film", path: "/f/Film.ptx" }), running: ["protools"] };
    page = mountHarness(() => answer);
    await expect(coreApi.liveContext()).resolves.toEqual(answer);
  });
});

describe("events decoded at the boundary", () => {
  let shown: unknown;
  function Live() {
    shown = useLiveStatus();
    return null;
  }

  it("keeps the last good live status when a malformed one arrives, and says why in development", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    page = mountHarness((cmd) => (cmd === "live_context" ? context : null));
    await page.render(<Live />);
    const good = liveState({ protools: protoolsLive({ recording: true }), running: ["protools"] });
    await page.emit("live-changed", good);
    await page.emit("live-changed", { ...good, protools: { recording: "yes" } });
    expect(shown).toEqual(good);
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/reading a "live-changed" event: [\s\S]*protools/));
    warn.mockRestore();
  });
});

describe("event payloads decoded at the boundary", () => {
  // Each row: a payload as the back end sends it, then one the page drops.
  it.each<[EventName, unknown, unknown]>([
    ["deliver-progress", { done: 1, total: 3, current: "a.wav" }, { done: "1", total: 3, current: "a.wav" }],
    ["backup-progress", { projectId: "p", target: "/b", filesCopied: 1, bytesCopied: 9, done: false, error: null }, { projectId: "p", target: "/b" }],
    ["root-scanned", { path: "/m", kind: "index", loose: 2 }, { path: "/m", kind: "cloud", loose: 2 }],
    ["scan-finished", { projects: 1, sessions: 2, pruned: 0, offline: false, millis: 5 }, { projects: 1, sessions: 2, pruned: 0, offline: 0, millis: 5 }],
    ["discover-progress", { location: "/h", visited: 4, sessions: 1, current: "/h/a", done: false }, { location: "/h", visited: -1 }],
    ["theme-changed", "light", "sepia"],
    ["assistant-mode", "dot", "bubble"],
    ["assistant-visible", true, "yes"],
    ["index-changed", null, { changed: true }],
  ])("%s: hands on a good payload and drops a malformed one", async (event, good, bad) => {
    page = mountHarness(() => null);
    const seen: unknown[] = [];
    const off = subscribe(event, (payload: EventPayloads[typeof event]) => seen.push(payload));
    page.host.confirmAll();
    await page.emit(event, good);
    await page.emit(event, bad);
    off();
    expect(seen).toEqual([good]);
    expect(consoleError).toHaveBeenCalledWith(expect.stringContaining(`a "${event}" event in a form this page does not know`));
  });
});
