// The deliveries views' pure rules: the item summary, new specs and copies,
// the spec editor's limits, the builder's choices and sources, the file
// count, and the texts of a delivery card.
import { fileName } from "../shared/display";
import type {
  ClientDeliveries,
  DeliverItem,
  DeliverProgress,
  DeliverSource,
  DeliverSpec,
  DeliveredFile,
  DeliveryStatus,
  FileFormat,
  FoundBounce,
  LoudnessRule,
  SourceUnit,
} from "../shared/types";

const s = (n: number) => (n === 1 ? "" : "s");

/** A sample rate as "48k" or "44.1k"; "source rate" when unset. */
export function rateText(rate: number | null | undefined): string {
  if (!rate) return "source rate";
  const khz = rate / 1000;
  return Number.isInteger(khz) ? `${khz}k` : `${khz.toFixed(1)}k`;
}

export function bitsText(bits: number | null | undefined): string {
  if (bits === 32) return "32f";
  return bits ? String(bits) : "24";
}

/** The chip of one item on a spec card: format, loudness and use, joined by " · ". */
export function itemSummary(item: DeliverItem): string {
  const parts: string[] = [];
  if (item.format === "mp3") parts.push(`MP3 ${item.kbps ?? 320}k`);
  else parts.push(`${item.format.toUpperCase()} ${rateText(item.sampleRate)}/${bitsText(item.bits)}`);
  const rule = item.loudness;
  if (rule && rule.target !== null && rule.target !== undefined)
    parts.push(`${rule.normalize ? "→" : "check"} ${rule.target} LUFS`);
  else if (rule) parts.push(`≤ ${rule.ceiling} dBTP`);
  if (item.appliesTo === "stems") parts.push("stems");
  else if (item.appliesTo === "all") parts.push("mix + stems");
  return parts.filter((p) => p !== "").join(" · ");
}

export const NEW_ITEM: DeliverItem = {
  label: "WAV 24-bit",
  appliesTo: "mix",
  format: "wav",
  sampleRate: 48000,
  bits: 24,
  kbps: null,
  channels: null,
  loudness: { target: null, tolerance: 1, ceiling: -1, normalize: false },
};

export function newSpec(): DeliverSpec {
  return {
    id: "",
    name: "",
    description: "",
    items: [structuredClone(NEW_ITEM)],
    naming: "{n} {title} ({item})",
    stemNaming: "{n} {title} - {stem} ({item})",
    zip: false,
    builtin: false,
  };
}

/** A spec to edit from a built-in one: no id, " (custom)" after the name. */
export function copyOfSpec(spec: DeliverSpec): DeliverSpec {
  return { ...structuredClone(spec), id: "", name: `${spec.name} (custom)`, builtin: false };
}

export function addItem(spec: DeliverSpec): DeliverSpec {
  const items = [...spec.items, { ...structuredClone(NEW_ITEM), label: `File ${spec.items.length + 1}` }];
  return { ...spec, items };
}

// The spec editor's limits.
export const SAMPLE_RATES = [44100, 48000, 88200, 96000, 192000];
export const MP3_RATES = [44100, 48000];
export const BIT_RATES = [320, 256, 192, 160, 128, 96, 64];

export function rateChoices(format: FileFormat): number[] {
  return format === "mp3" ? MP3_RATES : SAMPLE_RATES;
}

export function bitChoices(format: FileFormat): number[] {
  return format === "wav" ? [16, 24, 32] : [16, 24];
}

/** An item after its format changes: a rate or depth the new format can't take is brought in range. */
export function withFormat(item: DeliverItem, format: FileFormat): DeliverItem {
  const next = { ...item, format };
  if (format === "mp3") {
    if (next.sampleRate !== null && !MP3_RATES.includes(next.sampleRate)) next.sampleRate = 48000;
    next.kbps = next.kbps ?? 320;
  } else if (next.bits !== null && !bitChoices(format).includes(next.bits)) {
    next.bits = 24;
  }
  return next;
}

export type LoudnessMode = "none" | "check" | "normalize";

export function loudnessMode(rule: LoudnessRule | null): LoudnessMode {
  if (!rule) return "none";
  return rule.normalize ? "normalize" : "check";
}

/** The rule for a chosen mode: existing values kept, missing ones filled. */
export function withLoudnessMode(rule: LoudnessRule | null, mode: LoudnessMode): LoudnessRule | null {
  if (mode === "none") return null;
  const fill = <T,>(v: T | null | undefined, d: T): T => (v === null || v === undefined ? d : v);
  return {
    target: mode === "normalize" ? fill(rule?.target, -14) : (rule?.target ?? null),
    tolerance: fill(rule?.tolerance, 1),
    ceiling: fill(rule?.ceiling, -1),
    normalize: mode === "normalize",
  };
}

/** A number field's text: empty is null for a target, and text that isn't a number counts as 0. */
export function targetFromText(text: string): number | null {
  if (text.trim() === "") return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

export function numberFromText(text: string): number {
  const n = Number(text);
  return text.trim() !== "" && Number.isFinite(n) ? n : 0;
}

// The builder.
export interface SpecUse {
  mix: boolean;
  stems: boolean;
}

/** Which bounces a spec makes files from; with no spec, mixes only. */
export function specUse(spec: DeliverSpec | null): SpecUse {
  if (!spec) return { mix: true, stems: false };
  return {
    mix: spec.items.some((i) => i.appliesTo !== "stems"),
    stems: spec.items.some((i) => i.appliesTo !== "mix"),
  };
}

export interface UnitChoice {
  mix: string | null;
  stems: boolean;
}

export const mixesOf = (unit: SourceUnit): FoundBounce[] => unit.found.filter((b) => b.kind === "mix");
export const stemsOf = (unit: SourceUnit): FoundBounce[] => unit.found.filter((b) => b.kind === "stem");

/** Each unit keeps an earlier choice whose mix is none or still there; others get the newest mix with stems on. */
export function defaultChoices(units: SourceUnit[], earlier: Record<string, UnitChoice>): Record<string, UnitChoice> {
  const next: Record<string, UnitChoice> = {};
  for (const unit of units) {
    const mixes = mixesOf(unit);
    const before = Object.hasOwn(earlier, unit.name) ? earlier[unit.name] : undefined;
    if (before && (before.mix === null || mixes.some((m) => m.path === before.mix))) next[unit.name] = before;
    else next[unit.name] = { mix: mixes[0]?.path ?? null, stems: true };
  }
  return next;
}

/** The sources sent to a run, unit by unit: the chosen mix, then the stems when on. */
export function chosenSources(units: SourceUnit[], choices: Record<string, UnitChoice>, spec: DeliverSpec | null): DeliverSource[] {
  const use = specUse(spec);
  const out: DeliverSource[] = [];
  for (const unit of units) {
    const choice = Object.hasOwn(choices, unit.name) ? choices[unit.name] : null;
    if (!choice) continue;
    if (use.mix && choice.mix)
      out.push({ path: choice.mix, kind: "mix", title: unit.name, number: unit.number, stem: null });
    if (use.stems && choice.stems)
      for (const stem of stemsOf(unit))
        out.push({ path: stem.path, kind: "stem", title: unit.name, number: unit.number, stem: stem.stem ?? stem.name });
  }
  return out;
}

const applies = (item: DeliverItem, source: DeliverSource) =>
  item.appliesTo === "all" || (item.appliesTo === "mix" ? source.kind === "mix" : source.kind === "stem");

/** The files a run makes: each pair of a source and an item that applies to it. */
export function fileCount(sources: DeliverSource[], spec: DeliverSpec): number {
  let n = 0;
  for (const source of sources) for (const item of spec.items) if (applies(item, source)) n++;
  return n;
}

export function footerLine(spec: DeliverSpec | null, sources: DeliverSource[], deliverablesDir: string | null): string {
  if (!spec) return "Choose a spec to see what will be made.";
  if (sources.length === 0) return "Choose at least one bounce.";
  const m = fileCount(sources, spec);
  const folder = (deliverablesDir && fileName(deliverablesDir)) || "Deliverables";
  return `${sources.length} bounce${s(sources.length)} → about ${m} file${s(m)}, plus a delivery sheet${spec.zip ? " and a zip" : ""}, into ${folder}.`;
}

export type Progress = DeliverProgress;

/** The footer while making: "Making file k of total", the bar's percent and the current text. */
export function progressView(p: Progress | null): { line: string; percent: number; current: string } {
  if (!p) return { line: "Making file 1 of …", percent: 2, current: "Reading bounces…" };
  const k = Math.min(p.done + 1, p.total);
  return { line: `Making file ${k} of ${p.total}`, percent: Math.round((100 * p.done) / Math.max(1, p.total)), current: p.current };
}

/** The mix selector's text for a bounce. */
export function mixOptionText(b: FoundBounce, ago: string): string {
  let text = `${b.name} · ${ago}`;
  if (b.sampleRate) text += ` · ${rateText(b.sampleRate)}${b.bits ? `/${b.bits}` : ""}`;
  return text;
}

export function hasMp3(spec: DeliverSpec | null): boolean {
  return !!spec && spec.items.some((i) => i.format === "mp3");
}

// Delivery cards.
export const STATUS_LABELS: [DeliveryStatus, string][] = [
  ["ready", "Ready to send"],
  ["sent", "Sent"],
  ["approved", "Approved"],
  ["changes", "Changes requested"],
];

export const STATUS_TONE: Record<DeliveryStatus, string> = { ready: "info", sent: "warn", approved: "ok", changes: "fault" };

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

export function deliveryDate(unixSeconds: number): string {
  const d = new Date(unixSeconds * 1000);
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}`;
}

export function problemsText(problems: number): string {
  return problems > 0 ? `${problems} problem${s(problems)}` : "all checks passed";
}

export function filesText(n: number): string {
  return `${n} file${s(n)}`;
}

/** The files table's format cell: "WAV 24/48k", "MP3 320k/44.1k". */
export function fileFormatText(f: Pick<DeliveredFile, "format" | "bits" | "kbps" | "sampleRate">): string {
  const khz = f.sampleRate / 1000;
  const rate = `${Number.isInteger(khz) ? khz : khz.toFixed(1)}k`;
  const head = f.format.toLowerCase() === "mp3" ? `MP3 ${f.kbps ?? 320}k` : `${f.format.toUpperCase()} ${f.bits === 32 ? "32f" : (f.bits ?? "")}`;
  return `${head}/${rate}`;
}

export function lufsText(f: Pick<DeliveredFile, "after">): string {
  return f.after.integrated === null || f.after.integrated === undefined ? "silent" : f.after.integrated.toFixed(1);
}

export function gainTip(gainDb: number): string {
  if (!gainDb) return "unchanged";
  return `gain ${gainDb > 0 ? "+" : ""}${gainDb.toFixed(1)} dB`;
}

export function truePeakText(f: Pick<DeliveredFile, "after">): string {
  return f.after.truePeak === null || f.after.truePeak === undefined ? "-" : f.after.truePeak.toFixed(1);
}

export function checkLines(f: Pick<DeliveredFile, "checks" | "ok">): string[] {
  if (f.checks.length === 0) return ["-"];
  if (f.ok) return ["OK"];
  return f.checks.filter((c) => !c.ok).map((c) => `${c.label}: ${c.detail}`);
}

/** The deliveries view's clients: without the approved ones when asked, and clients left empty dropped. */
export function visibleClients(clients: ClientDeliveries[], notApprovedOnly: boolean): ClientDeliveries[] {
  if (!notApprovedOnly) return clients.filter((c) => c.deliveries.length > 0);
  return clients
    .map((c) => ({ ...c, deliveries: c.deliveries.filter((d) => d.status !== "approved") }))
    .filter((c) => c.deliveries.length > 0);
}
