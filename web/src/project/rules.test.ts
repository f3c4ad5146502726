import { describe, expect, it } from "vitest";
import { dawTemplate, linked, projectMeta, sessionRow } from "../shared/testing";
import type { BackupRow, HistoryEntry, MediaFile, MediaGatherAnswer, MediaReport, ProjectDetail, SessionGroup } from "../shared/types";
import {
  backupChip,
  defaultSelection,
  focusPath,
  gatherExplanation,
  gatherToast,
  historySummary,
  isInPlace,
  mediaHeading,
  noteLabel,
  openState,
  saveVersionTip,
  stageChoices,
  tapeTick,
} from "./rules";
import type { LiveFacts } from "./rules";
import { createdToast, presetDaw, startDescription } from "./startRules";

const NOW = 1_800_000_000_000;

const group = (dir: string, name: string, modified: number, daw = "reaper"): SessionGroup => {
  const latest = sessionRow({ path: `${dir}/${name}`, name, daw, dir, version: 2, modified });
  return { daw, baseName: name, latest, versions: [latest] };
};

const detail = (over: Partial<ProjectDetail> = {}, meta: Partial<ProjectDetail["meta"]> = {}): ProjectDetail => ({
  path: "/p",
  meta: projectMeta({ id: "p1", name: "P", template: "music-album", ...meta }),
  units: [],
  otherSessions: [],
  ...over,
});

describe("project layout", () => {
  it.each<[string, ProjectDetail, boolean]>([
    ["adopted", detail({}, { layout: "adopted" }), true],
    ["no units and no template", detail({}, { template: "" }), true],
    ["a template without units yet", detail(), false],
  ])("%s in place: %s", (_, p, expected) => {
    expect(isInPlace(p)).toBe(expected);
  });

  it("stands for the selection's latest, else the newest session of the project", () => {
    const a = group("/p/S/01 A", "A_v002.rpp", 50);
    const b = group("/p/S", "Loose.rpp", 90);
    const p = detail({
      units: [
        { unit: { number: "01", name: "A", stage: "Mix", folder: "01 A" }, sessions: [a] },
        { unit: { number: "02", name: "B", stage: "Mix", folder: "02 B" }, sessions: [] },
      ],
      otherSessions: [b],
    });
    expect(focusPath(p, "01 A")).toBe(a.latest.path);
    expect(focusPath(p, b.latest.path)).toBe(b.latest.path);
    expect(focusPath(p, "02 B")).toBe(b.latest.path);
    expect(focusPath(detail(), null)).toBeNull();
    expect(defaultSelection(p, false)).toBe("01 A");
    expect(defaultSelection(p, true)).toBe(b.latest.path);
  });

  it("puts a unit's own stage first when the project's list lacks it", () => {
    expect(stageChoices("Demo", ["Writing", "Mixing"])).toEqual(["Demo", "Writing", "Mixing"]);
    expect(stageChoices("Mixing", ["Writing", "Mixing"])).toEqual(["Writing", "Mixing"]);
  });
});

describe("version tape", () => {
  it.each<[string, number, number, number, number, string]>([
    ["a single version sits in the middle, centred", 0, 1, 400, 200, "centre"],
    ["the oldest of several starts at the pad", 0, 5, 400, 14, "start"],
    ["the newest ends at the far pad", 4, 5, 400, 386, "end"],
    ["the middle one is centred", 2, 5, 400, 200, "centre"],
    ["a tick just inside 15 % is centred", 1, 8, 400, 14 + 372 / 7, "centre"],
  ])("%s", (_, i, n, width, x, align) => {
    const tick = tapeTick(i, n, width, false);
    expect(tick.x).toBeCloseTo(x, 6);
    expect(tick.align).toBe(align);
  });

  it("labels a noted tick by its tag, else by the first 14 characters", () => {
    expect(noteLabel({ tag: "mix", body: "whatever" })).toBe("mix");
    expect(noteLabel({ tag: null, body: "Vocals are too loud now" })).toBe("Vocals are too");
  });
});

describe("history and backups", () => {
  const entry = (source: string): HistoryEntry => ({ path: `/h/${source}`, at: 1, size: 1, name: "x", source, restorable: true });
  it.each<[HistoryEntry[], string]>([
    [[entry("Tolvane")], "1 save"],
    [[entry("Tolvane"), entry("Tolvane"), entry("REAPER")], "2 saves, 1 backup from REAPER"],
    [[entry("Ableton Live"), entry("Ableton Live")], "2 backups from Ableton Live"],
  ])("summarises %j", (entries, text) => {
    expect(historySummary(entries)).toBe(text);
  });

  const row = (at: number, error: string | null = null): BackupRow => ({ projectId: "p", target: "/b", at, files: 1, bytes: 1, error });
  it.each<[string, string[], BackupRow[], number | null, object]>([
    ["no targets", [], [row(1)], null, { kind: "none" }],
    ["never backed up", ["/b"], [], null, { lamp: "idle", text: "Back up now", tip: "Back up now", disabled: false }],
    ["running", ["/b"], [], 7, { lamp: "warn", text: "Backing up… 7 files", disabled: true }],
    ["newest failed after a good one", ["/b"], [row(NOW / 1000 - 30, "disk full"), row(NOW / 1000 - 7200)], null,
      { lamp: "fault", text: "Backed up 2h ago", tip: "Last backup failed: disk full" }],
    ["good", ["/b"], [row(NOW / 1000 - 10)], null, { lamp: "ok", text: "Backed up just now" }],
  ])("backup chip: %s", (_, targets, rows, running, expected) => {
    expect(backupChip(targets, rows, running, NOW)).toMatchObject(expected);
  });
});

describe("open now and saving versions", () => {
  const g = group("/p/S/01 A", "A_v002.als", 1, "ableton");
  const facts = (over: Partial<LiveFacts>): LiveFacts => ({ reaperPath: null, protoolsPath: null, connected: [], ...over });
  it.each<[string, LiveFacts, boolean, boolean, string]>([
    ["nothing open", facts({}), false, false, "Open this session in a connected DAW to save versions from here"],
    [
      "a confident connected session in the folder that saves versions",
      facts({ connected: [linked({ daw: "ableton", path: "/p/S/01 A/A_v003.als", confident: true, actions: ["save_version"] })] }),
      true, true, "Save a new version in Ableton Live",
    ],
    [
      "a connected session that cannot save versions",
      facts({ connected: [linked({ daw: "ableton", path: "/p/S/01 A/other.als", confident: true, actions: [] })] }),
      true, false, "Ableton Live can't save versions from Tolvane",
    ],
    [
      "a guessed session does not count",
      facts({ connected: [linked({ daw: "ableton", path: "/p/S/01 A/A.als", confident: false, actions: ["save_version"] })] }),
      false, false, "Open this session in a connected DAW to save versions from here",
    ],
    [
      "another DAW in the same folder does not count",
      facts({ connected: [linked({ daw: "bitwig", path: "/p/S/01 A/A.bwproject", confident: true, actions: ["save_version"] })] }),
      false, false, "Open this session in a connected DAW to save versions from here",
    ],
  ])("%s", (_, live, open, canSave, tip) => {
    const state = openState(g, live);
    expect([state.open, state.canSave, saveVersionTip(state)]).toEqual([open, canSave, tip]);
  });

  it("names REAPER when its live project is this session", () => {
    const r = group("/p/S", "Mix.rpp", 1);
    expect(saveVersionTip(openState(r, facts({ reaperPath: "/p/S/Mix.rpp" })))).toBe("Save a new version in REAPER");
  });
});

describe("media box", () => {
  const report = (over: Partial<MediaReport>): MediaReport => ({
    sessions: ["/p/Song.rpp"],
    projectDir: "/p",
    mediaDir: "/p/Media",
    files: [],
    outside: 0,
    outsideBytes: 0,
    missing: 0,
    shared: 0,
    protected: 0,
    ...over,
  });
  const files = (n: number, missing = 0): MediaFile[] =>
    Array.from({ length: n }, (_, i) => ({
      written: `/m/${i}.wav`,
      resolved: `/m/${i}.wav`,
      exists: i >= missing,
      inside: true,
      size: 1024,
      sharedWith: [],
      movable: true,
    }));
  it.each<[string, Partial<MediaReport>, string, string]>([
    ["no media", {}, "ok", "No media used yet"],
    ["one inside", { files: files(1) }, "ok", "Its one media file is inside the project"],
    ["all inside", { files: files(3) }, "ok", "All 3 media files are inside the project"],
    ["some missing", { files: files(3, 1), missing: 1 }, "fault", "All 2 media files are inside the project"],
    ["outside", { files: files(3), outside: 2, outsideBytes: 2048 }, "warn", "2 media files outside the project (2 KB)"],
  ])("%s", (_, over, lamp, text) => {
    expect(mediaHeading(report(over))).toEqual({ lamp, text });
  });

  it("explains gathering with shared and protected files", () => {
    expect(gatherExplanation(report({ outside: 1 }))).toBe(
      "Gather them into /p/Media/ and point the session at the new copies.",
    );
    expect(gatherExplanation(report({ outside: 4, shared: 1, protected: 2, sessions: ["/p/Song.rpp", "/p/Song-2.rpp"] }))).toBe(
      "Gather them into /p/Media/ and point all 2 versions at the new copies. 1 is also used by other sessions, so it's always copied. 2 live in a sample library or a folder Tolvane doesn't index, so they're copied and the originals stay put.",
    );
  });

  const answer = (reused: number, rewritten: number, reopened: boolean): MediaGatherAnswer => ({
    result: { copied: 2, moved: 3, reused, rewrittenSessions: rewritten, referencesUpdated: 5, skipped: 0 },
    batchId: "b",
    reopened,
  });
  it.each<[MediaGatherAnswer, string]>([
    [answer(0, 1, false), "Gathered: 3 moved, 2 copied. 1 version updated."],
    [answer(4, 2, true), "Gathered: 3 moved, 2 copied, 4 already there. 2 versions updated; reloaded in REAPER."],
  ])("toasts %s", (a, text) => {
    expect(gatherToast(a)).toBe(text);
  });
});

describe("starting a session", () => {
  const tpl = (daw: string) => dawTemplate({ id: daw, daw, name: "T", file: "t", path: `/t/${daw}`, isDefault: true });
  it.each<[string, string[], string[], string]>([
    ["reaper", [], [], "A new, empty REAPER project"],
    ["ableton", ["ableton"], [], "Copies your starting session"],
    ["bitwig", [], [], "A DAWproject file that Bitwig Studio opens"],
    ["pro-tools", [], ["pro-tools"], "Created in Pro Tools, which is open"],
    ["resolve", [], [], "Created in Resolve once it's open"],
    ["logic", [], [], "Needs one empty session of yours to copy"],
  ])("%s", (daw, templates, running, text) => {
    expect(startDescription(daw, templates.map(tpl), running)).toBe(text);
  });

  it("presets the project's DAW, else the stored one, else REAPER", () => {
    expect(presetDaw("ableton", "bitwig")).toBe("ableton");
    expect(presetDaw(null, "bitwig")).toBe("bitwig");
    expect(presetDaw(undefined, undefined)).toBe("reaper");
  });

  it("says the DAW is opening when it opened", () => {
    expect(createdToast("Created Intro_v001.rpp.", true, "reaper")).toBe("Created Intro_v001.rpp. Opening REAPER…");
    expect(createdToast("Created.", false, "reaper")).toBe("Created.");
  });
});
