import { describe, expect, it } from "vitest";
import { linked, projectMeta, projectSummary, protoolsLive, reaperBridge } from "../shared/testing";
import type { LiveStatus, ProjectSummary } from "../shared/types";
import {
  DEFAULT_FILTERS,
  FILTERS_KEY,
  activityBar,
  filterChoices,
  filterProjects,
  groupByClient,
  isFiltered,
  isLiveProject,
  livePaths,
  openNow,
  passesDue,
  readFilters,
} from "./rules";
import type { Due, Filters } from "./rules";

const NOW = Date.parse("2026-03-10T15:00:00Z");

function project(id: string, over: Partial<ProjectSummary["meta"]> = {}, rest: Partial<ProjectSummary> = {}): ProjectSummary {
  return projectSummary({ path: `/lib/${id}`, meta: projectMeta({ id, name: id, client: "Ana", ...over }), ...rest });
}

const live = (over: Partial<LiveStatus>): LiveStatus => ({ reaper: null, protools: null, running: [], connected: [], ...over });

describe("stored filters", () => {
  const store = (text: string | null) => ({ getItem: (k: string) => (k === FILTERS_KEY ? text : null) });
  it.each([
    ["nothing stored", null, DEFAULT_FILTERS],
    ["broken JSON", "{", DEFAULT_FILTERS],
    ["an array", "[1]", DEFAULT_FILTERS],
    [
      "a name filter and others",
      JSON.stringify({ q: "night", sort: "due", client: "Ana", byClient: false }),
      { ...DEFAULT_FILTERS, sort: "due", client: "Ana", byClient: false },
    ],
  ])("%s", (_, text, expected) => {
    expect(readFilters(store(text))).toEqual(expected);
  });

  it("counts only narrowing filters as filtering", () => {
    expect(isFiltered({ ...DEFAULT_FILTERS, sort: "name", byClient: false })).toBe(false);
    expect(isFiltered({ ...DEFAULT_FILTERS, q: "   " })).toBe(false);
    expect(isFiltered({ ...DEFAULT_FILTERS, q: " x " })).toBe(true);
    expect(isFiltered({ ...DEFAULT_FILTERS, status: "all" })).toBe(true);
  });
});

describe("due filter", () => {
  it.each<[string, string | undefined, Due, boolean]>([
    ["due today is not overdue", "2026-03-10", "overdue", false],
    ["due today is within the week", "2026-03-10", "week", true],
    ["due today is within the month", "2026-03-10", "month", true],
    ["due yesterday, past the day of grace, is overdue", "2026-03-09", "overdue", true],
    ["due the day before yesterday is overdue", "2026-03-08", "overdue", true],
    ["due the day before yesterday is not in the week", "2026-03-08", "week", false],
    ["due in 7 days is in the week", "2026-03-17", "week", true],
    ["due in 8 days is not in the week", "2026-03-18", "week", false],
    ["due in 8 days is in the month", "2026-03-18", "month", true],
    ["no due date passes none", undefined, "none", true],
    ["a due date fails none", "2026-03-18", "none", false],
    ["no due date fails overdue", undefined, "overdue", false],
    ["an unreadable date fails week", "soon", "week", false],
  ])("%s", (_, due, rule, expected) => {
    expect(passesDue(due, rule, NOW)).toBe(expected);
  });
});

describe("filtering and sorting", () => {
  const list = [
    project("Night", { client: "Ana", category: "Music", kind: "Album", due: "2026-04-01" }, { lastModified: 300, unitsTotal: 4, unitsDone: 1, daws: ["reaper"] }),
    project("Cues", { client: "Studio B", category: "Film/TV", status: "On hold" }, { lastModified: 100, unitsTotal: 0, daws: ["pro-tools"] }),
    project("Old", { client: "Ana", category: "Music", status: "Delivered", due: "2026-01-01" }, { lastModified: 500, unitsTotal: 2, unitsDone: 2 }),
    project("Pod", { client: "Cy", category: "Podcast", due: "2026-03-12" }, { lastModified: 200, unitsTotal: 10, unitsDone: 5, daws: ["reaper", "audacity"] }),
  ];
  const names = (f: Partial<Filters>) => filterProjects(list, { ...DEFAULT_FILTERS, ...f }, NOW).map((p) => p.meta.id);

  it.each<[string, Partial<Filters>, string[]]>([
    ["open projects by recent save", {}, ["Night", "Pod", "Cues"]],
    ["every status", { status: "all" }, ["Old", "Night", "Pod", "Cues"]],
    ["one status", { status: "Delivered" }, ["Old"]],
    ["one type", { type: "Film/TV" }, ["Cues"]],
    ["one client", { client: "Ana", status: "all" }, ["Old", "Night"]],
    ["one DAW", linked({ daw: "reaper" }), ["Night", "Pod"]],
    ["name filter over name, client and kind", { q: "  ALBUM " }, ["Night"]],
    ["name filter on the client", { q: "studio b" }, ["Cues"]],
    ["due within a week", { due: "week" }, ["Pod"]],
    ["by due date, undated last", { sort: "due", status: "all" }, ["Old", "Pod", "Night", "Cues"]],
    ["by name", { sort: "name" }, ["Cues", "Night", "Pod"]],
    ["least done first, no units counting as done", { sort: "progress", status: "all" }, ["Night", "Pod", "Cues", "Old"]],
  ])("%s", (_, f, expected) => {
    expect(names(f)).toEqual(expected);
  });

  it("keeps equal projects in their order (stable)", () => {
    const same = [project("b", {}, { lastModified: 1 }), project("a", {}, { lastModified: 1 }), project("c")];
    expect(filterProjects(same, DEFAULT_FILTERS, NOW).map((p) => p.meta.id)).toEqual(["b", "a", "c"]);
  });

  it("groups by the client of the first project, or by client name when sorted by name", () => {
    const sorted = filterProjects(list, { ...DEFAULT_FILTERS, status: "all" }, NOW);
    expect(groupByClient(sorted, "recent").map((s) => [s.client, s.projects.length])).toEqual([
      ["Ana", 2],
      ["Cy", 1],
      ["Studio B", 1],
    ]);
    const byName = [project("z", { client: "Zed" }), project("a", { client: "Abe" })];
    expect(groupByClient(byName, "name").map((s) => s.client)).toEqual(["Abe", "Zed"]);
  });

  it("offers the types, clients and DAWs present", () => {
    expect(filterChoices(list)).toEqual({
      types: ["Film/TV", "Music", "Podcast"],
      clients: ["Ana", "Cy", "Studio B"],
      daws: ["audacity", "pro-tools", "reaper"],
    });
  });
});

describe("live cards and the open-now strip", () => {
  const song = project("song", {}, {});
  song.path = "/lib/Song";
  const song2 = project("song2", { name: "Song 2" });
  song2.path = "/lib/Song 2";

  it.each<[string, LiveStatus, boolean]>([
    ["a REAPER project inside", live({ reaper: reaperBridge({ path: "/lib/Song/Sessions/a.rpp" }) }), true],
    ["a Windows path inside", live({ reaper: reaperBridge({ path: "/lib/Song\\a.rpp" }) }), true],
    ["a sibling folder with the same start", live({ reaper: reaperBridge({ path: "/lib/Song 2/a.rpp" }) }), false],
    ["a Pro Tools session inside", live({ protools: protoolsLive({ path: "/lib/Song/x.ptx" }) }), true],
    ["a confident connected session", live({ connected: [linked({ daw: "ableton", path: "/lib/Song/a.als", confident: true })] }), true],
    ["a guessed connected session", live({ connected: [linked({ daw: "ableton", path: "/lib/Song/a.als", confident: false })] }), false],
  ])("%s", (_, status, expected) => {
    expect(isLiveProject(song.path, livePaths(status))).toBe(expected);
  });

  it("names the REAPER project and finds its project, never a sibling", () => {
    const strip = openNow(
      live({ reaper: reaperBridge({ name: "Mix.RPP", path: "/lib/Song 2/Mix.RPP", dirty: true, tracks: 1, tempo: 120.4 }) }),
      [song, song2],
    );
    expect(strip).toEqual({
      kind: "reaper",
      lamp: "warn",
      heading: "Open in REAPER",
      name: "Mix",
      saved: "Unsaved changes",
      detail: "1 track · 120 BPM",
      projectId: "song2",
    });
    const recording = openNow(live({ reaper: reaperBridge({ name: "a.rpp", path: "/x/a.rpp", recording: true, tracks: 3 }) }), [song]);
    expect(recording).toMatchObject({ lamp: "rec", heading: "Recording in REAPER", detail: "3 tracks", projectId: null });
  });

  it("falls back to Pro Tools and connected sessions, then to running DAWs", () => {
    expect(
      openNow(
        live({
          protools: protoolsLive({ name: "Film.ptx", recording: true }),
          connected: [linked({ daw: "ableton", name: "Beat.als" }), linked({ daw: "ardour", name: "" }), linked({ daw: "bitwig", name: "Loop.bwproject" })],
        }),
        [],
      ),
    ).toEqual({
      kind: "session",
      lamp: "rec",
      heading: "Recording in Pro Tools",
      name: "Film",
      also: "Beat in Ableton Live, Loop.bwproject in Bitwig Studio",
    });
    expect(openNow(live({ running: ["reaper", "audacity"] }), [])).toEqual({ kind: "running", names: "REAPER, Audacity running" });
    expect(openNow(live({}), [])).toBeNull();
  });

  it.each([
    [0, 5, 12, false],
    [5, 5, 100, true],
    [1, 0, 100, true],
    [1, 4, 38.5, true],
  ])("activity %d of max %d is %d%% high", (count, max, height, lit) => {
    expect(activityBar(count, max)).toEqual({ height, lit });
  });
});
