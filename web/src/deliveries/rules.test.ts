import { describe, expect, it } from "vitest";
import type { DeliverItem, DeliverSpec, DeliveredFile, Delivery, FoundBounce, SourceUnit } from "../shared/types";
import {
  NEW_ITEM,
  addItem,
  bitChoices,
  checkLines,
  chosenSources,
  copyOfSpec,
  defaultChoices,
  fileCount,
  fileFormatText,
  footerLine,
  gainTip,
  itemSummary,
  lufsText,
  newSpec,
  numberFromText,
  progressView,
  rateChoices,
  specUse,
  targetFromText,
  visibleClients,
  withFormat,
  withLoudnessMode,
} from "./rules";

const item = (over: Partial<DeliverItem>): DeliverItem => ({ ...NEW_ITEM, loudness: null, ...over });
const spec = (items: Partial<DeliverItem>[], over: Partial<DeliverSpec> = {}): DeliverSpec => ({ ...newSpec(), id: "s1", name: "S", items: items.map(item), ...over });
const bounce = (path: string, kind: "mix" | "stem", stem: string | null = null): FoundBounce => ({
  path, name: path.split("/").pop()!, modified: 100, kind, stem, sampleRate: 48000, channels: 2, bits: 24, seconds: 10,
});
const unit = (name: string, found: FoundBounce[]): SourceUnit => ({ number: "01", name, folder: `01 ${name}`, found });

describe("item summary", () => {
  const rule = (target: number | null, normalize: boolean) => ({ target, tolerance: 1, ceiling: -1, normalize });
  it.each<[string, Partial<DeliverItem>, string]>([
    ["WAV at 48k/24 for mixes", { format: "wav", sampleRate: 48000, bits: 24 }, "WAV 48k/24"],
    ["44.1k with one decimal, 32-bit float", { format: "wav", sampleRate: 44100, bits: 32 }, "WAV 44.1k/32f"],
    ["source rate and unset bits", { format: "aiff", sampleRate: null, bits: null }, "AIFF source rate/24"],
    ["MP3 without bit rate", { format: "mp3", kbps: null }, "MP3 320k"],
    ["normalize to a target, stems", { format: "flac", sampleRate: 96000, bits: 24, loudness: rule(-14, true), appliesTo: "stems" }, "FLAC 96k/24 · → -14 LUFS · stems"],
    ["check only, for all", { format: "wav", sampleRate: 48000, bits: 16, loudness: rule(-23, false), appliesTo: "all" }, "WAV 48k/16 · check -23 LUFS · mix + stems"],
    ["a rule without a target shows its ceiling", { format: "wav", sampleRate: 48000, bits: 24, loudness: rule(null, false) }, "WAV 48k/24 · ≤ -1 dBTP"],
  ])("%s", (_, over, text) => expect(itemSummary(item(over))).toBe(text));
});

describe("new specs and copies", () => {
  it("starts with one 48k/24 WAV mix item and the default names", () => {
    const s = newSpec();
    expect(s).toMatchObject({ id: "", name: "", zip: false, builtin: false, naming: "{n} {title} ({item})", stemNaming: "{n} {title} - {stem} ({item})" });
    expect(s.items).toEqual([{ ...NEW_ITEM }]);
    expect(s.items[0].loudness).toEqual({ target: null, tolerance: 1, ceiling: -1, normalize: false });
  });
  it("copies a built-in spec without its id, as the user's own, without touching the original", () => {
    const builtin = spec([{ format: "wav" }], { id: "streaming", name: "Streaming", builtin: true });
    const copy = copyOfSpec(builtin);
    expect(copy).toMatchObject({ id: "", name: "Streaming (custom)", builtin: false });
    copy.items[0].label = "changed";
    expect(builtin.items[0].label).toBe("WAV 24-bit");
  });
  it("adds files numbered after the new count", () => {
    const two = addItem(addItem(newSpec()));
    expect(two.items.map((i) => i.label)).toEqual(["WAV 24-bit", "File 2", "File 3"]);
  });
});

describe("spec editor limits", () => {
  it("offers MP3 only 44.1k and 48k, and 32-bit float only for WAV", () => {
    expect(rateChoices("mp3")).toEqual([44100, 48000]);
    expect(rateChoices("flac")).toEqual([44100, 48000, 88200, 96000, 192000]);
    expect(bitChoices("wav")).toEqual([16, 24, 32]);
    expect(bitChoices("aiff")).toEqual([16, 24]);
  });
  it.each<[string, Partial<DeliverItem>, DeliverItem["format"], Partial<DeliverItem>]>([
    ["96k WAV to MP3 comes down to 48k with 320 kbps", { format: "wav", sampleRate: 96000 }, "mp3", { sampleRate: 48000, kbps: 320 }],
    ["kept rate stays kept for MP3", { format: "wav", sampleRate: null }, "mp3", { sampleRate: null }],
    ["32-bit float WAV to FLAC becomes 24-bit", { format: "wav", bits: 32 }, "flac", { bits: 24 }],
    ["16-bit WAV to AIFF stays 16-bit", { format: "wav", bits: 16 }, "aiff", { bits: 16 }],
  ])("%s", (_, from, format, expected) => expect(withFormat(item(from), format)).toMatchObject({ format, ...expected }));

  it.each([
    ["normalize fills the target", null, "normalize", { target: -14, tolerance: 1, ceiling: -1, normalize: true }],
    ["check only leaves no target", null, "check", { target: null, tolerance: 1, ceiling: -1, normalize: false }],
    ["existing values are kept", { target: -23, tolerance: 0.5, ceiling: -2, normalize: false }, "normalize", { target: -23, tolerance: 0.5, ceiling: -2, normalize: true }],
    ["no loudness rule clears it", { target: -23, tolerance: 1, ceiling: -1, normalize: true }, "none", null],
  ] as const)("%s", (_, rule, mode, expected) => expect(withLoudnessMode(rule, mode)).toEqual(expected));

  it.each([
    ["", null, 0],
    ["-14", -14, -14],
    ["abc", 0, 0],
    [" ", null, 0],
  ])("reads %j as target %j and tolerance %j", (text, target, tolerance) => {
    expect(targetFromText(text)).toBe(target);
    expect(numberFromText(text)).toBe(tolerance);
  });
});

describe("builder", () => {
  const mixA = bounce("/b/Intro.wav", "mix");
  const mixB = bounce("/b/Intro old.wav", "mix");
  const stems = [bounce("/b/Stems/Intro - Drums.wav", "stem", "Drums"), bounce("/b/Stems/Intro - Bass.wav", "stem", "Bass")];
  const units = [unit("Intro", [mixA, mixB, ...stems]), unit("Outro", [])];

  it.each([
    ["no spec: mixes only", null, { mix: true, stems: false }],
    ["all stems: no mix selectors", spec([{ appliesTo: "stems" }]), { mix: false, stems: true }],
    ["all mixes: no stems boxes", spec([{ appliesTo: "mix" }]), { mix: true, stems: false }],
    ["mix and stems items", spec([{ appliesTo: "mix" }, { appliesTo: "all" }]), { mix: true, stems: true }],
  ])("%s", (_, sp, use) => expect(specUse(sp)).toEqual(use));

  it("defaults to the newest mix with stems on, keeps choices whose mix is there or none", () => {
    const first = defaultChoices(units, {});
    expect(first).toEqual({ Intro: { mix: mixA.path, stems: true }, Outro: { mix: null, stems: true } });
    const kept = defaultChoices(units, { Intro: { mix: mixB.path, stems: false }, Outro: { mix: null, stems: false } });
    expect(kept).toEqual({ Intro: { mix: mixB.path, stems: false }, Outro: { mix: null, stems: false } });
    // The chosen mix disappeared: the newest again, stems on.
    const gone = defaultChoices([unit("Intro", [mixA, ...stems])], { Intro: { mix: mixB.path, stems: false } });
    expect(gone).toEqual({ Intro: { mix: mixA.path, stems: true } });
  });

  it("sends the chosen mix then every stem per unit, and counts one file per source and item that applies", () => {
    const both = spec([{ appliesTo: "mix" }, { appliesTo: "stems" }, { appliesTo: "all" }]);
    const choices = defaultChoices(units, {});
    const sources = chosenSources(units, choices, both);
    expect(sources).toEqual([
      { path: mixA.path, kind: "mix", title: "Intro", number: "01", stem: null },
      { path: stems[0].path, kind: "stem", title: "Intro", number: "01", stem: "Drums" },
      { path: stems[1].path, kind: "stem", title: "Intro", number: "01", stem: "Bass" },
    ]);
    // mix: mix item + all item; each stem: stems item + all item
    expect(fileCount(sources, both)).toBe(6);
    expect(chosenSources(units, { ...choices, Intro: { mix: null, stems: false } }, both)).toEqual([]);
    expect(chosenSources(units, choices, spec([{ appliesTo: "mix" }])).map((s) => s.kind)).toEqual(["mix"]);
  });

  it.each([
    ["no spec", null, 1, false, "Choose a spec to see what will be made."],
    ["no sources", spec([{}]), 0, false, "Choose at least one bounce."],
    ["one bounce", spec([{}]), 1, false, "1 bounce → about 1 file, plus a delivery sheet, into Deliverables 2."],
    ["two bounces, two items and a zip", spec([{}, { format: "mp3" }], { zip: true }), 2, true, "2 bounces → about 4 files, plus a delivery sheet and a zip, into Deliverables 2."],
  ])("footer with %s", (_, sp, n, __, text) => {
    const sources = Array.from({ length: n }, (_, i) => ({ path: `/m${i}.wav`, kind: "mix" as const, title: "T", number: "01", stem: null }));
    expect(footerLine(sp, sources, "/p/Deliverables 2")).toBe(text);
  });

  it.each([
    [null, "Making file 1 of …", 2, "Reading bounces…"],
    [{ done: 0, total: 5, current: "a.wav" }, "Making file 1 of 5", 0, "a.wav"],
    [{ done: 2, total: 5, current: "b.wav" }, "Making file 3 of 5", 40, "b.wav"],
    [{ done: 5, total: 5, current: "" }, "Making file 5 of 5", 100, ""],
    [{ done: 0, total: 0, current: "" }, "Making file 0 of 0", 0, ""],
  ])("progress %j", (p, line, percent, current) => expect(progressView(p)).toEqual({ line, percent, current }));
});

describe("delivery cards", () => {
  const file = (over: Partial<DeliveredFile>): DeliveredFile => ({
    name: "a.wav", path: "/d/a.wav", item: "WAV", title: "T", source: "/b/a.wav", format: "wav", sampleRate: 48000, bits: 24, kbps: null,
    channels: 2, seconds: 10, before: { integrated: -20, range: 0, truePeak: -3, samplePeak: -3 },
    after: { integrated: -14.04, range: 0, truePeak: -1.26, samplePeak: -1.3 }, gainDb: 6, checks: [], ok: true, ...over,
  });
  it.each([
    [{ format: "wav", bits: 24, sampleRate: 48000 }, "WAV 24/48k"],
    [{ format: "wav", bits: 32, sampleRate: 96000 }, "WAV 32f/96k"],
    [{ format: "mp3", kbps: 256, sampleRate: 44100 }, "MP3 256k/44.1k"],
    [{ format: "flac", bits: 16, sampleRate: 88200 }, "FLAC 16/88.2k"],
  ])("format cell of %j", (over, text) => expect(fileFormatText(file(over as Partial<DeliveredFile>))).toBe(text));

  it("shows silence, unchanged gain and the failed checks", () => {
    expect(lufsText(file({ after: { integrated: null, range: 0, truePeak: null, samplePeak: null } }))).toBe("silent");
    expect(lufsText(file({}))).toBe("-14.0");
    expect([gainTip(0), gainTip(6), gainTip(-2.34)]).toEqual(["unchanged", "gain +6.0 dB", "gain -2.3 dB"]);
    expect(checkLines(file({ checks: [] }))).toEqual(["-"]);
    expect(checkLines(file({ checks: [{ label: "Loudness", ok: true, detail: "" }] }))).toEqual(["OK"]);
    expect(
      checkLines(file({ ok: false, checks: [{ label: "Loudness", ok: true, detail: "" }, { label: "True peak", ok: false, detail: "-0.5 dBTP over -1" }] })),
    ).toEqual(["True peak: -0.5 dBTP over -1"]);
  });

  it("leaves approved deliveries and emptied clients out when asked", () => {
    const d = (id: string, status: Delivery["status"]) => ({ id, status }) as Delivery;
    const clients = [
      { client: "Ana", deliveries: [d("1", "approved"), d("2", "sent")] },
      { client: "Kite", deliveries: [d("3", "approved")] },
    ];
    expect(visibleClients(clients, true)).toEqual([{ client: "Ana", deliveries: [d("2", "sent")] }]);
    expect(visibleClients(clients, false)).toEqual(clients);
    expect(visibleClients([{ client: "Kite", deliveries: [d("3", "approved")] }], true)).toEqual([]);
  });
});
