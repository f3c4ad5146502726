import { describe, expect, it } from "vitest";
import type { ConnectionInfo, LinkedSession, SuggestedLocation } from "../shared/types";
import {
  LISTENING_PROMPT,
  capturePress,
  connectionState,
  cutLeft,
  finishSettings,
  initialDaws,
  initialScanPaths,
  portFromText,
  resultLines,
  stepAfter,
  withLocation,
  withTarget,
} from "./rules";

describe("Ardour port check", () => {
  it.each([
    ["3819", 3819],
    ["1", 1],
    ["65535", 65535],
    [" 9000 ", 9000],
    ["0", null],
    ["65536", null],
    ["38a19", null],
    ["", null],
    ["-5", null],
    ["3819.5", null],
    ["1e3", null],
  ])("%j → %j", (text, port) => expect(portFromText(text)).toBe(port));
});

describe("shortcut capture while listening", () => {
  const press = (code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}, key = code) => ({
    key, code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods,
  });
  it.each([
    ["Escape alone cancels", press("Escape"), { kind: "cancel" }],
    ["Shift+Escape cancels too", press("Escape", { shiftKey: true }), { kind: "cancel" }],
    ["Control+Escape is a shortcut", press("Escape", { ctrlKey: true }), { kind: "shortcut", text: "Control+Escape" }],
    ["Control and Alt held show their label", press("AltLeft", { ctrlKey: true, altKey: true }, "Alt"), { kind: "held", label: "Ctrl + Alt + …" }],
    ["a modifier released to none shows the prompt", press("ControlLeft", {}, "Control"), { kind: "held", label: LISTENING_PROMPT }],
    ["Control+Alt+Space", press("Space", { ctrlKey: true, altKey: true }, " "), { kind: "shortcut", text: "Control+Alt+Space" }],
    ["a key without a modifier is still sent (the back end refuses it)", press("KeyA", {}, "a"), { kind: "shortcut", text: "KeyA" }],
  ])("%s", (_, e, expected) => expect(capturePress(e, false)).toEqual(expected));
});

describe("backups and connections", () => {
  it("moves a listed backup target to the end, or adds it there", () => {
    expect(withTarget(["/a", "/b", "/c"], "/a")).toEqual(["/b", "/c", "/a"]);
    expect(withTarget(["/a"], "/d")).toEqual(["/a", "/d"]);
  });
  const conn = (over: Partial<ConnectionInfo>): ConnectionInfo => ({
    daw: "ardour", running: false, enabled: true, connected: null, error: null, userLibrary: null, installed: null, port: null, python: null, ...over,
  });
  const open = (name: string, actions: string[]): LinkedSession => ({
    daw: "ardour", name, path: "", confident: true, playing: false, recording: false, tempo: null, sampleRate: null, tracks: null, detail: "", actions,
  });
  it.each([
    ["connected with actions", conn({ connected: open("Song", ["save"]) }), { tone: "ok", text: "Connected · Song" }],
    ["connected without actions", conn({ connected: open("Song", []) }), { tone: "warn", text: "Open · Song" }],
    ["Live counts as connected without actions", conn({ daw: "ableton", connected: open("", []) }), { tone: "ok", text: "Connected" }],
    ["running, not connected", conn({ running: true }), { tone: "warn", text: "Running, not connected" }],
    ["enabled, not running", conn({}), { tone: "off", text: "Not running" }],
    ["off", conn({ enabled: false, running: true }), { tone: "off", text: "Off" }],
  ])("%s", (_, c, state) => expect(connectionState(c)).toEqual(state));
});

describe("setup wizard", () => {
  it.each([
    ["none found: REAPER alone", [], ["reaper"]],
    ["the ones found", ["ableton", "pro-tools"], ["ableton", "pro-tools"]],
    ["unknown keys left out", ["nonsense"], ["reaper"]],
  ])("selects %s", (_, installed, selected) => expect(initialDaws(installed)).toEqual(selected));

  it("chooses Documents, Music and Desktop when not indexed already", () => {
    const loc = (label: string, path: string, kind: SuggestedLocation["kind"] = "home", already = false): SuggestedLocation => ({ label, path, kind, already });
    expect(
      initialScanPaths([loc("Documents", "/h/Documents"), loc("Music", "/h/Music", "home", true), loc("Desktop", "/h/Desktop"), loc("Home", "/h"), loc("Drive", "/media/x", "volume")]),
    ).toEqual(["/h/Documents", "/h/Desktop"]);
  });

  it.each([
    ["REAPER and Cubase", ["cubase", "reaper"], [["onboarded", "true"], ["daws.selected", '["cubase","reaper"]'], ["new.daw", "reaper"]]],
    ["without REAPER the first", ["ableton", "cubase"], [["onboarded", "true"], ["daws.selected", '["ableton","cubase"]'], ["new.daw", "ableton"]]],
    ["nothing selected", [], [["onboarded", "true"], ["daws.selected", "[]"]]],
  ])("stores %s", (_, selected, stored) => expect(finishSettings(selected)).toEqual(stored));

  it("moves one step, never past the ends", () => {
    expect(stepAfter("welcome", -1)).toBe("welcome");
    expect(stepAfter("welcome", 1)).toBe("daws");
    expect(stepAfter("review", 1)).toBe("done");
    expect(stepAfter("done", 1)).toBe("done");
  });

  it.each([
    [0, 0, "Found 0 sessions.", "Nothing here yet. You can add folders any time in Settings."],
    [3, 0, "Found 3 sessions.", "Everything is already in a project. Nothing to sort."],
    [1, 1, "Found 1 session.", "1 isn't in a project yet. Next, choose what to do with it."],
    [9, 4, "Found 9 sessions.", "4 aren't in a project yet. Next, choose what to do with them."],
  ])("a result of %d with %d loose", (total, loose, first, second) => expect(resultLines(total, loose)).toEqual([first, second]));

  it("adds a chosen folder once, labelled by its last piece, and cuts long paths from the left", () => {
    const one = withLocation([], "/media/disk/Old Sessions/");
    expect(one).toEqual([{ label: "Old Sessions", path: "/media/disk/Old Sessions/", kind: "home", already: false }]);
    expect(withLocation(one, "/media/disk/Old Sessions/")).toBe(one);
    const long = `/${"x".repeat(100)}/Song.rpp`;
    expect(cutLeft(long, 20)).toBe(`…${long.slice(-19)}`);
    expect(cutLeft("/short", 20)).toBe("/short");
  });
});
