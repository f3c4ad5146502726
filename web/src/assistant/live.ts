// What the assistant derives from the live context: whether a DAW records,
// which live source the active session has, the lamp, the status word and
// the line under the session's name.
import { dawName } from "../shared/daws";
import { timeAgo } from "../shared/display";
import type { LinkedSession, LiveContext } from "../shared/types";

const connectedOf = (ctx: LiveContext | null): LinkedSession[] => ctx?.connected ?? [];

export function isRecording(ctx: LiveContext | null): boolean {
  return (
    ctx?.reaper?.project?.recording === true ||
    ctx?.protools?.recording === true ||
    connectedOf(ctx).some((c) => c.recording)
  );
}

/** The connected DAW of the active session; none for what the main window has open. */
export function connectedMatch(ctx: LiveContext | null): LinkedSession | null {
  const active = ctx?.active;
  if (!active || active.source === "tolvane-app") return null;
  return connectedOf(ctx).find((c) => c.daw === active.daw) ?? null;
}

export type Lamp = "rec" | "warn" | "ok" | "idle";

export function lampOf(ctx: LiveContext | null): Lamp {
  if (isRecording(ctx)) return "rec";
  const source = ctx?.active?.source;
  if (source === "reaper-bridge") return ctx?.reaper?.project?.dirty ? "warn" : "ok";
  if (source === "protools-bridge" || connectedMatch(ctx)) return "ok";
  return "idle";
}

export function statusWord(ctx: LiveContext | null, nowMs: number = Date.now()): string {
  if (isRecording(ctx)) return "recording";
  const active = ctx?.active;
  if (active?.source === "reaper-bridge") return ctx?.reaper?.project?.dirty ? "unsaved" : "saved";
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

export interface Foot {
  lamp: "ok" | "idle";
  text: string;
  tip?: string;
}

const tracks = (n: number) => `${n} track${n === 1 ? "" : "s"}`;

/** The panel's foot line: the first of the live sources that applies. */
export function footOf(ctx: LiveContext | null): Foot {
  const active = ctx?.active ?? null;
  if (active?.source === "reaper-bridge") {
    let text = " Live with REAPER";
    const p = ctx?.reaper?.project;
    if (typeof p?.tempo === "number") text += ` · ${Math.round(p.tempo)} BPM`;
    text += ` · ${tracks(p?.tracks ?? 0)}`;
    return { lamp: "ok", text };
  }
  if (active?.source === "protools-bridge") {
    const rate = ctx?.protools?.sampleRate;
    return { lamp: "ok", text: ` Live with Pro Tools${typeof rate === "number" ? ` · ${rate / 1000} kHz` : ""}` };
  }
  const match = connectedMatch(ctx);
  if (match && active) {
    const parts = [`Live with ${dawName(match.daw)}`];
    if (typeof match.tempo === "number") parts.push(`${Math.round(match.tempo)} BPM`);
    if (typeof match.sampleRate === "number") parts.push(`${match.sampleRate / 1000} kHz`);
    if (typeof match.tracks === "number") parts.push(tracks(match.tracks));
    if (match.detail) parts.push(match.detail);
    if (!active.confident) parts.push("not sure which project yet");
    return active.confident
      ? { lamp: "ok", text: parts.join(" · ") }
      : { lamp: "ok", text: parts.join(" · "), tip: "Save once in your DAW and Tolvane will know exactly which project is open." };
  }
  if (active?.source === "tolvane-app")
    return { lamp: "idle", text: " What you have open in Tolvane", tip: "Switch to your DAW and the assistant follows the project open there." };
  if (active?.source === "running") return { lamp: "ok", text: ` In ${dawName(active.daw)} · saved since you opened it` };
  const running = ctx?.running ?? [];
  if (running.length > 0)
    return {
      lamp: "idle",
      text: `${running.map(dawName).join(", ")} open · can't tell which project yet, so this is your latest save. Save once to link it.`,
      tip: "Save once in your DAW and Tolvane will know which project is open.",
    };
  return { lamp: "idle", text: "Showing your most recent save" };
}

/** The drop area's words for the active session. */
export function dropText(ctx: LiveContext | null): string {
  const active = ctx?.active ?? null;
  const canImport = (active?.capabilities ?? []).includes("live.import");
  if (active?.project) return `Drop files to add them to ${active.project.name}${canImport ? " and a new track" : ""}`;
  return canImport ? "Drop files to put them on a new track" : "Drop files here once this session is in a Tolvane project";
}

/** The result line of a drop: one file's own message, or the counts. */
export function dropMessage(results: { copiedTo: string | null; onTrack: boolean; message: string }[]): string {
  if (results.length === 1) return results[0].message;
  const onTrack = results.filter((r) => r.onTrack).length;
  const filed = results.filter((r) => r.copiedTo).length;
  return `${results.length} files: ${onTrack} on tracks, ${filed} filed`;
}

/** The line about the project's new inbox files. */
export function inboxLine(names: string[], project: string): string {
  const n = names.length;
  return `${n} new file${n === 1 ? "" : "s"} for ${project}: ${names[0]}${n > 1 ? ` and ${n - 1} more` : ""}.`;
}
