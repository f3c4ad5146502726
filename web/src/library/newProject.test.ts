import { describe, expect, it } from "vitest";
import { dawTemplate, projectTemplate } from "../shared/testing";
import {
  blankEntry,
  createInput,
  dawHint,
  defaultDawTemplate,
  folderOnlyNote,
  pathPreview,
  templateDefaults,
  unitHint,
  unitLines,
  unitPlaceholder,
} from "./newProject";
import type { Form } from "./newProject";

const form: Form = {
  templateId: "film-score",
  root: "/lib/",
  client: "  Studio B ",
  name: " Night ",
  units: "\n  Main titles \n\nChase\n   \n",
  due: "",
  sampleRate: 48000,
  bitDepth: 24,
  frameRate: "",
  loudness: "",
  daw: "",
  dawTemplate: "",
};

describe("new project form", () => {
  it("drops blank lines and spaces around the units", () => {
    expect(unitLines(form.units)).toEqual(["Main titles", "Chase"]);
  });

  it.each<[number, string, string | undefined, string]>([
    [0, "Cue", "cue", "You can add more later."],
    [1, "Cue", "cue", "1 cue, numbered 1M01, 1M02…"],
    [3, "Episode", "episode", "3 episodes, numbered E01, E02…"],
    [2, "Song", undefined, "2 songs, numbered 01, 02…"],
  ])("hints %d %s", (n, label, style, text) => {
    expect(unitHint(n, label, style)).toBe(text);
  });

  it.each([
    ["Cue", "Main titles\nChase\nEnd credits"],
    ["Episode", "Pilot\nGuest: …"],
    ["Song", "Intro\nSecond song"],
  ])("gives %s examples", (label, text) => {
    expect(unitPlaceholder(label)).toBe(text);
  });

  it("takes a template's defaults, else the standard ones", () => {
    expect(templateDefaults(undefined)).toEqual({ sampleRate: 48000, bitDepth: 24, frameRate: "", loudness: "" });
    expect(
      templateDefaults(
        projectTemplate({ id: "f", name: "F", category: "Film/TV", unitLabel: "Cue", builtin: true, defaultSampleRate: 96000,
          defaultBitDepth: 32, defaultFrameRate: "24", defaultLoudness: "-24 LKFS" }),
      ),
    ).toEqual({ sampleRate: 96000, bitDepth: 32, frameRate: "24", loudness: "-24 LKFS" });
  });

  it.each<[string, string, string, string]>([
    ["", "", "You can start sessions from each track later, in any DAW.", ""],
    ["reaper", "", "Creates a blank project at this sample rate, or copy your own template.", "Blank project"],
    ["reaper", "/t/a.rpp", "Copies your template.", "Blank project"],
    ["cubase", "", "Starts each with a DAWproject file that Cubase / Nuendo opens; save it there as a Cubase / Nuendo project.", "DAWproject starter"],
    ["logic", "", "Choose an empty session of yours to copy, or start sessions from each track later.", "None yet (folders only)"],
  ])("DAW %s with template %s", (daw, tpl, hint, blank) => {
    expect(dawHint(daw, tpl)).toBe(hint);
    if (daw) expect(blankEntry(daw)).toBe(blank);
  });

  it.each<[string, string, string]>([
    ["reaper", "", ""],
    ["bitwig", "", ""],
    ["ableton", "/t/a.als", ""],
    ["pro-tools", "", 'Tolvane creates the folders now. Each cue then gets a "Create and open" button, which asks Pro Tools to make the session while it\'s open.'],
    ["logic", "", 'Tolvane can\'t write Logic Pro files itself, so it creates the folders now. Each cue then gets a "Create and open" button: choose one empty Logic Pro session once and every new cue starts from a copy.'],
  ])("folders-only note for %s", (daw, tpl, text) => {
    expect(folderOnlyNote(daw, tpl, "Cue")).toBe(text);
  });

  it("chooses the DAW's default template, else its first, else none", () => {
    const t = (daw: string, path: string, isDefault = false) => dawTemplate({ id: path, daw, name: path, file: path, path, isDefault });
    expect(defaultDawTemplate("ableton", [t("ableton", "a"), t("ableton", "b", true)])).toBe("b");
    expect(defaultDawTemplate("ableton", [t("reaper", "r", true), t("ableton", "a")])).toBe("a");
    expect(defaultDawTemplate("ableton", [t("reaper", "r", true)])).toBe("");
  });

  it("previews the path and sends only the values given", () => {
    expect(pathPreview("/lib/", form.client, form.name)).toBe("/lib/Studio B/Night");
    expect(pathPreview("D:\\Music\\", "A", "B")).toBe("D:\\Music/A/B");
    expect(createInput(form)).toEqual({
      root: "/lib/", templateId: "film-score", client: "Studio B", name: "Night", sampleRate: 48000, bitDepth: 24,
      units: ["Main titles", "Chase"],
    });
    expect(createInput({ ...form, due: "2026-05-01", frameRate: "24", daw: "reaper", dawTemplate: "/t/a.rpp", loudness: "-16" })).toMatchObject({
      due: "2026-05-01", frameRate: "24", loudness: "-16", daw: "reaper", dawTemplate: "/t/a.rpp",
    });
  });
});
