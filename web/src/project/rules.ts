// The project page's pure rules: in-place projects, the session the page
// stands for, the version tape's geometry, history and backup summaries,
// the media box's texts, and whether a session is open in a DAW now.
import { dawName } from "../shared/daws";
import { byteSize, countOf, timeAgo } from "../shared/display";
import { connectedSessions, parentOf, protoolsSession, reaperProject } from "../shared/live";
import type {
  BackupRow,
  HistoryEntry,
  LinkedSession,
  LiveStatus,
  MediaGatherAnswer,
  MediaReport,
  ParsedSession,
  ProjectDetail,
  SessionGroup,
} from "../shared/types";

const s = (n: number) => (n === 1 ? "" : "s");

export function isInPlace(p: ProjectDetail): boolean {
  return p.meta.layout === "adopted" || (p.units.length === 0 && !p.meta.template);
}

/** The session path the page stands for: the selection's, else the newest of the project. */
export function focusPath(p: ProjectDetail, selection: string | null): string | null {
  const unit = p.units.find((u) => u.unit.folder === selection);
  if (unit) {
    const first = unit.sessions[0];
    if (first) return first.latest.path;
  }
  const other = p.otherSessions.find((g) => g.latest.path === selection);
  if (other) return other.latest.path;
  let newest: { path: string; modified: number } | null = null;
  for (const g of [...p.units.flatMap((u) => u.sessions), ...p.otherSessions]) {
    const modified = g.latest.modified ?? 0;
    if (!newest || modified > newest.modified) newest = { path: g.latest.path, modified };
  }
  return newest?.path ?? null;
}

/** The selection when none is made: the first unit's folder, else the first other group. */
export function defaultSelection(p: ProjectDetail, inPlace: boolean): string | null {
  if (!inPlace && p.units.length > 0) return p.units[0].unit.folder;
  return p.otherSessions[0]?.latest.path ?? null;
}

/** The stages a unit's selector offers: its own first when the project's list lacks it. */
export function stageChoices(stage: string, stages: string[]): string[] {
  return stage && !stages.includes(stage) ? [stage, ...stages] : stages;
}

export type Align = "start" | "centre" | "end";

export interface Tick {
  x: number;
  tall: boolean;
  align: Align;
}

export const TAPE_PAD = 14;

/** Where the i-th of n ticks sits on a tape `width` wide, and how a label above it aligns. */
export function tapeTick(i: number, n: number, width: number, tall: boolean): Tick {
  const x = n === 1 ? width / 2 : TAPE_PAD + (i / (n - 1)) * (width - 2 * TAPE_PAD);
  const align: Align = x > width * 0.85 ? "end" : x < width * 0.15 ? "start" : "centre";
  return { x, tall, align };
}

/** The text above a tick with a note: its tag, or the first 14 characters of its body. */
export function noteLabel(note: { body: string; tag: string | null }): string {
  return note.tag || note.body.slice(0, 14);
}

export function historySummary(entries: HistoryEntry[]): string {
  const saves = entries.filter((e) => e.source === "Tolvane").length;
  const backups = entries.filter((e) => e.source !== "Tolvane");
  const parts: string[] = [];
  if (saves > 0) parts.push(`${saves} save${s(saves)}`);
  if (backups.length > 0) parts.push(`${backups.length} backup${s(backups.length)} from ${backups[0].source}`);
  return parts.join(", ");
}

export type ChipLamp = "warn" | "fault" | "ok" | "idle";

export type BackupChip =
  | { kind: "none" }
  | { kind: "button"; lamp: ChipLamp; text: string; tip: string; disabled: boolean };

/** The backup chip from the targets, the rows (newest first) and the files copied by a running backup. */
export function backupChip(targets: string[], rows: BackupRow[], running: number | null, nowMs: number): BackupChip {
  if (targets.length === 0) return { kind: "none" };
  const newest = rows[0];
  const good = rows.find((r) => !r.error);
  const lamp: ChipLamp = running !== null ? "warn" : newest?.error ? "fault" : good ? "ok" : "idle";
  const text =
    running !== null ? `Backing up… ${running} files` : good ? `Backed up ${timeAgo(good.at, nowMs)}` : "Back up now";
  const tip = newest?.error ? `Last backup failed: ${newest.error}` : "Back up now";
  return { kind: "button", lamp, text, tip, disabled: running !== null };
}

export interface LiveFacts {
  reaperPath: string | null;
  protoolsPath: string | null;
  connected: LinkedSession[];
}

export function liveFacts(live: LiveStatus | null): LiveFacts {
  return {
    reaperPath: reaperProject(live)?.path ?? null,
    protoolsPath: protoolsSession(live)?.path ?? null,
    connected: connectedSessions(live),
  };
}

export interface OpenState {
  open: boolean;
  match: LinkedSession | null;
  canSave: boolean;
  dawLabel: string;
}

/** Whether the group's latest version is open now, and whether a new version can be saved from here. */
export function openState(group: SessionGroup, live: LiveFacts): OpenState {
  const latest = group.latest.path;
  const folder = parentOf(latest);
  const match =
    live.connected.find((c) => c.confident && c.daw === group.daw && c.path && parentOf(c.path) === folder) ??
    null;
  const open = live.reaperPath === latest || live.protoolsPath === latest || match !== null;
  const canSave = open && (match === null || match.actions.includes("save_version"));
  const dawLabel = match ? dawName(match.daw) : live.reaperPath === latest ? "REAPER" : "Pro Tools";
  return { open, match, canSave, dawLabel };
}

export function saveVersionTip(state: OpenState): string {
  if (state.canSave) return `Save a new version in ${state.dawLabel}`;
  if (state.open) return `${state.dawLabel} can't save versions from Tolvane`;
  return "Open this session in a connected DAW to save versions from here";
}

export type MediaLamp = "warn" | "fault" | "ok";

export interface MediaHeading {
  lamp: MediaLamp;
  text: string;
}

export function mediaHeading(r: MediaReport): MediaHeading {
  const lamp: MediaLamp = r.outside > 0 ? "warn" : r.missing > 0 ? "fault" : "ok";
  if (r.outside > 0) return { lamp, text: `${r.outside} media file${s(r.outside)} outside the project (${byteSize(r.outsideBytes)})` };
  const present = r.files.length - r.missing;
  const text =
    present <= 0
      ? "No media used yet"
      : present === 1
        ? "Its one media file is inside the project"
        : `All ${present} media files are inside the project`;
  return { lamp, text };
}

export function gatherExplanation(r: MediaReport): string {
  const versions = r.sessions.length;
  const target = versions > 1 ? `all ${versions} versions` : "the session";
  let text = `Gather them into ${r.mediaDir}/ and point ${target} at the new copies.`;
  if (r.shared > 0)
    text += ` ${r.shared} ${r.shared === 1 ? "is" : "are"} also used by other sessions, so ${r.shared === 1 ? "it's" : "they're"} always copied.`;
  if (r.protected > 0) {
    const one = r.protected === 1;
    text += ` ${r.protected} ${one ? "lives" : "live"} in a sample library or a folder Tolvane doesn't index, so ${one ? "it's" : "they're"} copied and the ${one ? "original stays" : "originals stay"} put.`;
  }
  return text;
}

export function gatherToast(a: MediaGatherAnswer): string {
  const r = a.result;
  let text = `Gathered: ${r.moved} moved, ${r.copied} copied`;
  if (r.reused > 0) text += `, ${r.reused} already there`;
  text += `. ${r.rewrittenSessions} version${s(r.rewrittenSessions)} updated`;
  if (a.reopened) text += "; reloaded in REAPER";
  return `${text}.`;
}

/** The contents row of a parsed session: counts joined by " · ", or "Read". */
export function contentsLine(p: ParsedSession): string {
  const parts: string[] = [];
  if (typeof p.trackCount === "number") parts.push(countOf(p.trackCount, "track"));
  if (p.plugins.length > 0) parts.push(countOf(p.plugins.length, "plug-in"));
  if (p.markers.length > 0) parts.push(countOf(p.markers.length, "marker"));
  return parts.length ? parts.join(" · ") : "Read";
}

export function contentsFacts(p: ParsedSession): string[] {
  const facts: string[] = [];
  if (typeof p.sampleRate === "number") facts.push(`${p.sampleRate / 1000} kHz`);
  if (typeof p.tempo === "number") facts.push(`${Math.round(p.tempo)} BPM`);
  return facts;
}
