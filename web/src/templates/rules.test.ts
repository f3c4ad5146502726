import { describe, expect, it } from "vitest";
import { dawTemplate } from "../shared/testing";
import type { DawTemplate } from "../shared/types";
import { addTrack, beatsFromText, blankSpec, groupByDaw, moveTrack, removeTrack, selectionAfterLoad, tempoFromText, toggleFolder } from "./rules";
import type { ReaperSpec } from "./rules";

describe("REAPER template editor limits", () => {
  it.each([
    ["", 120],
    ["0", 120],
    ["abc", 120],
    ["128.5", 128.5],
    ["97.123", 97.12],
    ["10", 20],
    ["1200", 999],
  ])("tempo %j → %j", (text, tempo) => expect(tempoFromText(text)).toBe(tempo));

  it.each([
    ["", 4],
    ["0", 4],
    ["7", 7],
    ["3.6", 4],
    ["40", 32],
    ["-2", 1],
  ])("beats per bar %j → %j", (text, beats) => expect(beatsFromText(text)).toBe(beats));

  const spec = (tracks: [string, boolean][]): ReaperSpec => ({ ...blankSpec(), tracks: tracks.map(([name, child]) => ({ name, color: "", child })) });

  it("adds numbered tracks, removes, and keeps the first out of any folder", () => {
    expect(blankSpec()).toEqual({ sampleRate: 48000, tempo: 120, beatsPerBar: 4, tracks: [{ name: "Track 1", color: "", child: false }] });
    expect(addTrack(addTrack(blankSpec())).tracks.map((t) => t.name)).toEqual(["Track 1", "Track 2", "Track 3"]);
    expect(removeTrack(spec([["A", false], ["B", true]]), 0).tracks).toEqual([{ name: "B", color: "", child: true }]);
    const s = spec([["Drums", false], ["Kick", false]]);
    expect(toggleFolder(s, 0)).toBe(s);
    expect(toggleFolder(s, 1).tracks[1].child).toBe(true);
    expect(toggleFolder(toggleFolder(s, 1), 1).tracks[1].child).toBe(false);
  });

  it("swaps with a neighbour, never past the ends, and a child moved to the top keeps its flag", () => {
    const s = spec([["Drums", false], ["Kick", true], ["Bass", false]]);
    expect(moveTrack(s, 0, -1)).toBe(s);
    expect(moveTrack(s, 2, 1)).toBe(s);
    const up = moveTrack(s, 1, -1);
    expect(up.tracks.map((t) => [t.name, t.child])).toEqual([["Kick", true], ["Drums", false], ["Bass", false]]);
    expect(moveTrack(s, 0, 1).tracks.map((t) => t.name)).toEqual(["Kick", "Drums", "Bass"]);
  });
});

describe("template list", () => {
  const t = (id: string, daw: string): DawTemplate => dawTemplate({ id, daw, file: `${id}.rpp`, path: `/t/${id}` });
  const list = [t("a", "reaper"), t("b", "reaper"), t("c", "ableton"), t("d", "reaper")];
  it.each([
    ["the id just made", "b", "c", "c"],
    ["the one kept", "b", null, "b"],
    ["the first when the kept one is gone", "zz", null, "a"],
    ["the first when none", null, null, "a"],
  ])("selects %s", (_, current, focus, expected) => expect(selectionAfterLoad(list, current, focus)).toBe(expected));
  it("selects nothing in an empty list, and groups by DAW in the answer's order", () => {
    expect(selectionAfterLoad([], "a")).toBeNull();
    expect(groupByDaw(list).map((g) => [g.daw, g.items.map((i) => i.id)])).toEqual([["reaper", ["a", "b", "d"]], ["ableton", ["c"]]]);
  });
});
