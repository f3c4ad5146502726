import { describe, expect, it } from "vitest";
import { linked, protoolsLive, reaperBridge } from "../shared/testing";
import type { LiveContext } from "../shared/types";
import { lampOf, sessionLine, statusWord } from "./live";

const NOW = Date.UTC(2025, 5, 15, 12);
const session = (source: string, extra: Record<string, unknown> = {}) => ({
  source,
  confident: true,
  daw: "ableton",
  name: "Song_v003.als",
  path: "/m/Song_v003.als",
  version: 3,
  modified: NOW / 1000 - 600,
  project: { id: "p1", name: "Night Drive", client: "Nova", unitLabel: "Track" },
  unit: { number: 4 },
  ...extra,
});
const ctx = (active: unknown, more: Partial<LiveContext> = {}): LiveContext =>
  ({ reaper: null, protools: null, running: [], connected: [], notes: [], active, ...more }) as LiveContext;

describe("assistant live state", () => {
  it.each([
    ["nothing open", ctx(null), "", "idle"],
    ["a recent save", ctx(session("recent")), "saved 10m ago", "idle"],
    ["REAPER, saved", ctx(session("reaper-bridge"), { reaper: reaperBridge({ dirty: false }) }), "saved", "ok"],
    ["REAPER, unsaved", ctx(session("reaper-bridge"), { reaper: reaperBridge({ dirty: true }) }), "unsaved", "warn"],
    ["Pro Tools", ctx(session("protools-bridge"), { protools: protoolsLive({}) }), "in Pro Tools", "ok"],
    ["a connected DAW", ctx(session("connected"), { connected: [linked({ daw: "ableton" })] }), "in Ableton Live", "ok"],
    ["a connected DAW playing", ctx(session("guess"), { connected: [linked({ daw: "bitwig" }), linked({ daw: "ableton", playing: true })] }), "playing", "ok"],
    ["another DAW connected", ctx(session("recent"), { connected: [linked({ daw: "bitwig", playing: true })] }), "saved 10m ago", "idle"],
    ["the main window's session", ctx(session("tolvane-app"), { connected: [linked({ daw: "ableton", playing: true })] }), "saved 10m ago", "idle"],
    ["REAPER records", ctx(session("reaper-bridge"), { reaper: reaperBridge({ dirty: true, recording: true }) }), "recording", "rec"],
    ["Pro Tools records", ctx(session("recent"), { protools: protoolsLive({ recording: true }) }), "recording", "rec"],
    ["any connected DAW records", ctx(null, { connected: [linked({ daw: "bitwig", recording: true })] }), "recording", "rec"],
  ])("%s", (_name, live, word, lamp) => {
    expect(statusWord(live, NOW)).toBe(word);
    expect(lampOf(live)).toBe(lamp);
  });

  it.each([
    ["unit, project, client and DAW", session("recent"), "Track 4 · Night Drive · Nova · Ableton Live"],
    ["no unit", session("recent", { unit: null }), "Night Drive · Nova · Ableton Live"],
    ["no project, so no unit", session("recent", { project: null }), "Ableton Live"],
    ["no client", session("recent", { project: { id: "p", name: "Demo", unitLabel: "Song" }, unit: { number: 1 } }), "Song 1 · Demo · Ableton Live"],
  ])("the line under the name: %s", (_name, active, line) => {
    expect(sessionLine(ctx(active))).toBe(line);
  });
});
