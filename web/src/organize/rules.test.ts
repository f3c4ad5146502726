import { describe, expect, it } from "vitest";
import type { OrganizeAction, OrganizeCandidate } from "../shared/types";
import { allLeave, changes, clientSuggestions, dawsOf, decisions, footerSummary, mergeRows, newRow, passes, suggestedRows } from "./rules";

const cand = (id: string, recommended: OrganizeAction, over: Partial<OrganizeCandidate> = {}): OrganizeCandidate => ({
  id, kind: "folder", daw: "reaper", path: `/m/${id}`, name: id, client: "Ana", sessions: [], latest: 0, root: null, rootKind: null,
  actions: ["move", "extract", "copy", "adopt", "leave", "ignore"], recommended, note: "", ...over,
});

describe("organize rows", () => {
  it.each([
    ["move with a library", "move", true, "move"],
    ["move without a library", "move", false, "leave"],
    ["extract without a library", "extract", false, "leave"],
    ["copy without a library", "copy", false, "leave"],
    ["adopt without a library", "adopt", false, "adopt"],
    ["ignore stays ignore", "ignore", false, "ignore"],
  ] as const)("a new row for %s starts on %s", (_, recommended, hasLibrary, action) => {
    expect(newRow(cand("a", recommended, { name: "Song", client: "Kite" }), hasLibrary)).toEqual({ action, name: "Song", client: "Kite", templateId: "music-single" });
  });

  it("keeps rows across reloads, resets library actions when the library is gone, drops rows of vanished candidates", () => {
    const a = cand("a", "adopt");
    const b = cand("b", "move");
    const rows = { a: { action: "ignore" as const, name: "Renamed", client: "X", templateId: "film" }, b: { action: "copy" as const, name: "b", client: "Ana", templateId: "music-single" }, gone: newRow(cand("gone", "adopt"), true) };
    expect(mergeRows([a, b], rows, true)).toEqual({ a: rows.a, b: rows.b });
    expect(mergeRows([a, b], rows, false)).toEqual({ a: rows.a, b: { ...rows.b, action: "leave" } });
    expect(mergeRows([a, cand("c", "adopt")], rows, true).c).toEqual(newRow(cand("c", "adopt"), true));
  });

  it("counts ignore as a change, leave not; summarises by action; suggestions give leave without a library", () => {
    const list = [cand("a", "move"), cand("b", "adopt"), cand("c", "extract"), cand("d", "adopt")];
    let rows = mergeRows(list, {}, true);
    expect(footerSummary(list, rows)).toBe("1 × move into my library · 1 × give it its own project · 2 × make it a project here");
    rows = Object.fromEntries(Object.entries(rows).map(([id, r]) => [id, { ...r, action: "ignore" as const }]));
    expect(changes(list, rows).map((c) => c.id)).toEqual(["a", "b", "c", "d"]);
    expect(footerSummary(list, rows)).toBe("4 × hide from suggestions");
    rows = allLeave(rows);
    expect(changes(list, rows)).toEqual([]);
    expect(footerSummary(list, rows)).toBe("Choose what to do with each item");
    expect(Object.values(suggestedRows(list, rows, false)).map((r) => r.action)).toEqual(["leave", "adopt", "leave", "adopt"]);
    expect(Object.values(suggestedRows(list, rows, true)).map((r) => r.action)).toEqual(["move", "adopt", "extract", "adopt"]);
  });

  it("sends one decision per change with the row's fields", () => {
    const list = [cand("a", "adopt"), cand("b", "leave")];
    const rows = mergeRows(list, {}, true);
    expect(decisions(changes(list, rows), rows)).toEqual([{ id: "a", action: "adopt", name: "a", client: "Ana", templateId: "music-single" }]);
  });

  it("filters by kind and DAW, DAWs in order of first appearance, clients sorted once", () => {
    const list = [cand("a", "adopt", { daw: "ableton", kind: "loose" }), cand("b", "adopt"), cand("c", "adopt", { daw: "ableton" })];
    expect(dawsOf(list)).toEqual(["ableton", "reaper"]);
    expect(list.filter((c) => passes(c, { kind: "loose" })).map((c) => c.id)).toEqual(["a"]);
    expect(list.filter((c) => passes(c, { kind: "folder" })).map((c) => c.id)).toEqual(["b", "c"]);
    expect(list.filter((c) => passes(c, { kind: "daw", daw: "ableton" })).map((c) => c.id)).toEqual(["a", "c"]);
    expect(clientSuggestions(["Kite", undefined, "Ana", "Kite", ""])).toEqual(["Ana", "Kite"]);
  });
});
