import { describe, expect, it } from "vitest";
import type { InboxItem } from "../shared/types";
import { STANDARD_FOLDERS, addFolder, chooseProject, detailLines, fileTag, folderChoices, headerLine, matchLine, mergeChoices } from "./rules";

const item = (path: string, over: Partial<InboxItem> = {}): InboxItem => ({
  path, name: path.split("/").pop()!, size: 2048, modified: 0, kind: "doc", audio: null, suggestion: null, warning: null, ...over,
});
const suggested = (projectId: string, subfolder: string) => ({
  projectId, projectName: projectId, client: "Ana", subfolder, unit: null, score: 1, reason: "name matches",
});

describe("inbox choices", () => {
  it("starts suggested files on their suggestion and never replaces a choice made", () => {
    const a = item("/dl/a.wav", { suggestion: suggested("p1", "Media/Intro") });
    const b = item("/dl/b.wav");
    const first = mergeChoices([a, b], {});
    expect(first).toEqual({ "/dl/a.wav": { projectId: "p1", subfolder: "Media/Intro" } });
    const mine = { ...first, "/dl/a.wav": { projectId: "p2", subfolder: "References" } };
    const later = mergeChoices([{ ...a, suggestion: suggested("p3", "Bounces") }, { ...b, suggestion: suggested("p1", "Media") }], mine);
    expect(later).toEqual({ "/dl/a.wav": { projectId: "p2", subfolder: "References" }, "/dl/b.wav": { projectId: "p1", subfolder: "Media" } });
  });

  it.each([
    ["keeps the subfolder already chosen", { projectId: "p1", subfolder: "References" }, suggested("p1", "Media/Intro"), "References"],
    ["else the suggested one", undefined, suggested("p1", "Media/Intro"), "Media/Intro"],
    ["else Media", undefined, null, "Media"],
  ])("choosing a project %s", (_, earlier, suggestion, subfolder) => {
    expect(chooseProject(item("/dl/x.wav", { suggestion }), earlier, "p9")).toEqual({ projectId: "p9", subfolder });
  });

  it.each([
    ["the chosen one first, then the project's without repeats", "Bounces", ["Media", "Bounces", "Docs"], ["Bounces", "Media", "Docs"]],
    ["standard folders while the list is missing", "Media", undefined, STANDARD_FOLDERS],
    ["standard folders when the project lists none", "Stems", [], ["Stems", ...STANDARD_FOLDERS]],
  ])("folder choices: %s", (_, chosen, folders, expected) => expect(folderChoices(chosen, folders)).toEqual(expected));
});

describe("inbox texts", () => {
  it.each([
    ["Mix v2.wav", "WAV"],
    ["session.aiff", "AIFF"],
    ["notes.docx", "DOCX"],
    ["archive.tar.gz", "GZ"],
    ["README", "READ"],
    ["clip.flac1234", "FLAC"],
  ])("tag of %s", (name, tag) => expect(fileTag(name)).toBe(tag));

  it("shows rate and bits for audio, with the duration below; the kind otherwise", () => {
    expect(detailLines(item("/a.wav", { kind: "audio", audio: { sampleRate: 44100, bits: 24, channels: 2, duration: 185.6 } }))).toEqual(["44.1 kHz · 24-bit", "3:06"]);
    expect(detailLines(item("/a.wav", { kind: "audio", audio: { sampleRate: 48000, bits: 16, channels: 2, duration: 59.4 } }))).toEqual(["48 kHz · 16-bit", "0:59"]);
    expect(detailLines(item("/a.mid", { kind: "midi" }))).toEqual([null, "midi"]);
  });

  it.each([
    [null, null, 0, "Checking your watched folders…"],
    [[], [], 0, "No watched folders yet."],
    [[], ["/home/me/Downloads"], 0, "0 new files in Downloads."],
    [[item("/a"), item("/b")], ["/home/me/Downloads", "/home/me/Transfers/"], 1, "2 new files in Downloads, Transfers. 1 matched to a project."],
  ])("header line %#", (items, folders, matched, text) => expect(headerLine(items, folders, matched)).toBe(text));

  it("marks warnings, matches and misses, and a choice away from the suggestion", () => {
    const name = (id: string) => ({ p1: "Night", p2: "Dawn" })[id] ?? id;
    const a = item("/a", { suggestion: suggested("p1", "Media") });
    expect(matchLine(a, { projectId: "p1", subfolder: "Media" }, name)).toEqual({ lamp: "ok", text: "Matched: name matches" });
    expect(matchLine(a, { projectId: "p2", subfolder: "Media" }, name)).toEqual({ lamp: "ok", text: "Matched: name matches · moving to Dawn" });
    expect(matchLine(item("/b"), undefined, name)).toEqual({ lamp: "warn", text: "No match. Choose a project." });
    expect(matchLine(item("/c", { warning: "Still downloading" }), { projectId: "p1", subfolder: "Media" }, name)).toEqual({
      lamp: "fault",
      text: "Still downloading · moving to Night",
    });
  });

  it("adds a watched folder once", () => {
    expect(addFolder(["/a"], "/b")).toEqual(["/a", "/b"]);
    expect(addFolder(["/a", "/b"], "/a")).toEqual(["/a", "/b"]);
  });
});
