// The templates view's pure rules: the REAPER template editor's limits and
// track edits, the blank template, and which template is selected after a load.
import type { DawTemplate, ReaperPreset, ReaperSpec, TrackSpec } from "../shared/types";

export type { ReaperPreset, ReaperSpec, TrackSpec };

export const TEMPLATE_RATES = [44100, 48000, 88200, 96000, 192000];
export const TRACK_COLOURS = ["", "#d4645a", "#e0a24a", "#e8d25a", "#6aa84f", "#3ddc97", "#5bc0eb", "#4a86e8", "#a46ad6", "#e66fa8", "#8a8f98"];

export const BLANK_NAME = "New REAPER template";
export function blankSpec(): ReaperSpec {
  return { sampleRate: 48000, tempo: 120, beatsPerBar: 4, tracks: [{ name: "Track 1", color: "", child: false }] };
}

/** The tempo field: empty or zero is 120; otherwise 20 to 999 in steps of 0.01. */
export function tempoFromText(text: string): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n) || n === 0) return 120;
  return Math.min(999, Math.max(20, Math.round(n * 100) / 100));
}

/** Beats per bar: empty or zero is 4; otherwise a whole number from 1 to 32. */
export function beatsFromText(text: string): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n) || n === 0) return 4;
  return Math.min(32, Math.max(1, Math.round(n)));
}

export function addTrack(spec: ReaperSpec): ReaperSpec {
  return { ...spec, tracks: [...spec.tracks, { name: `Track ${spec.tracks.length + 1}`, color: "", child: false }] };
}

export function removeTrack(spec: ReaperSpec, i: number): ReaperSpec {
  return { ...spec, tracks: spec.tracks.filter((_, k) => k !== i) };
}

/** Swaps a track with its neighbour; a move past either end changes nothing. Flags go with their track. */
export function moveTrack(spec: ReaperSpec, i: number, by: -1 | 1): ReaperSpec {
  const j = i + by;
  if (i < 0 || j < 0 || i >= spec.tracks.length || j >= spec.tracks.length) return spec;
  const tracks = [...spec.tracks];
  [tracks[i], tracks[j]] = [tracks[j], tracks[i]];
  return { ...spec, tracks };
}

/** Puts a track in the folder above or takes it out; the first track has no folder above. */
export function toggleFolder(spec: ReaperSpec, i: number): ReaperSpec {
  if (i <= 0 || i >= spec.tracks.length) return spec;
  return { ...spec, tracks: spec.tracks.map((t, k) => (k === i ? { ...t, child: !t.child } : t)) };
}

export function setTrack(spec: ReaperSpec, i: number, change: Partial<TrackSpec>): ReaperSpec {
  return { ...spec, tracks: spec.tracks.map((t, k) => (k === i ? { ...t, ...change } : t)) };
}

/** The selection after a load: the id just made or changed, else the one kept, else the first. */
export function selectionAfterLoad(list: DawTemplate[], current: string | null, focus?: string | null): string | null {
  if (focus && list.some((t) => t.id === focus)) return focus;
  if (current && list.some((t) => t.id === current)) return current;
  return list[0]?.id ?? null;
}

/** The list grouped by DAW, in the order the back end answers. */
export function groupByDaw(list: DawTemplate[]): { daw: string; items: DawTemplate[] }[] {
  const groups = new Map<string, DawTemplate[]>();
  for (const t of list) {
    const items = groups.get(t.daw);
    if (items) items.push(t);
    else groups.set(t.daw, [t]);
  }
  return [...groups].map(([daw, items]) => ({ daw, items }));
}

export function reaperSpecOf(t: DawTemplate): ReaperSpec | null {
  return t.reaper;
}
