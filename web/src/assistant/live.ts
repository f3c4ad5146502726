// What the assistant derives from the live context: whether a DAW records,
// which live source the active session has, the lamp, the status word and
// the line under the session's name.
import { dawName } from "../shared/daws";
import { timeAgo } from "../shared/display";
import type { LiveContext } from "../shared/types";

interface ReaperStatus {
  project?: { dirty?: boolean; recording?: boolean } | null;
}
interface ProtoolsStatus {
  recording?: boolean;
}
export interface ConnectedDaw {
  daw: string;
  playing?: boolean;
  recording?: boolean;
}

const reaperOf = (ctx: LiveContext | null) => (ctx?.reaper ?? null) as ReaperStatus | null;
const protoolsOf = (ctx: LiveContext | null) => (ctx?.protools ?? null) as ProtoolsStatus | null;
const connectedOf = (ctx: LiveContext | null) =>
  (Array.isArray(ctx?.connected) ? ctx.connected : []) as ConnectedDaw[];

export function isRecording(ctx: LiveContext | null): boolean {
  return (
    reaperOf(ctx)?.project?.recording === true ||
    protoolsOf(ctx)?.recording === true ||
    connectedOf(ctx).some((c) => c?.recording === true)
  );
}

/** The connected DAW of the active session; none for what the main window has open. */
export function connectedMatch(ctx: LiveContext | null): ConnectedDaw | null {
  const active = ctx?.active;
  if (!active || active.source === "tolvane-app") return null;
  return connectedOf(ctx).find((c) => c?.daw === active.daw) ?? null;
}

export type Lamp = "rec" | "warn" | "ok" | "idle";

export function lampOf(ctx: LiveContext | null): Lamp {
  if (isRecording(ctx)) return "rec";
  const source = ctx?.active?.source;
  if (source === "reaper-bridge") return reaperOf(ctx)?.project?.dirty ? "warn" : "ok";
  if (source === "protools-bridge" || connectedMatch(ctx)) return "ok";
  return "idle";
}

export function statusWord(ctx: LiveContext | null, nowMs: number = Date.now()): string {
  if (isRecording(ctx)) return "recording";
  const active = ctx?.active;
  if (active?.source === "reaper-bridge") return reaperOf(ctx)?.project?.dirty ? "unsaved" : "saved";
  if (active?.source === "protools-bridge") return "in Pro Tools";
  const match = connectedMatch(ctx);
  if (match) return match.playing ? "playing" : `in ${dawName(match.daw)}`;
  if (active) return `saved ${timeAgo(active.modified ?? 0, nowMs)}`;
  return "";
}

/** Unit, project, client and DAW of the active session, those present joined by " · ". */
export function sessionLine(ctx: LiveContext | null): string {
  const active = ctx?.active;
  if (!active) return "";
  const project = active.project ?? null;
  const number = active.unit?.number;
  const unit =
    project && active.unit && project.unitLabel && number !== undefined && number !== null && number !== ""
      ? `${project.unitLabel} ${number}`
      : "";
  return [unit, project?.name, project?.client, active.daw ? dawName(active.daw) : ""]
    .filter((part) => typeof part === "string" && part !== "")
    .join(" · ");
}
