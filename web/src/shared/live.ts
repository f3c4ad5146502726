// What the views read of the live status: the REAPER project, the Pro Tools
// session and the connected sessions, and whether a path lies inside a folder.
import type { LinkedSession, LiveStatus, ReaperProject } from "./types";

export interface ProtoolsLive {
  name?: string;
  path?: string;
  recording?: boolean;
  sampleRate?: number | null;
}

/** A linked DAW's session read from the live status: any field but the DAW may be absent. */
export type ConnectedSession = Partial<LinkedSession> & { daw: string };

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null;

/** The bridge's project, read leniently: a field the status lacks is simply absent. */
export function reaperProject(live: Pick<LiveStatus, "reaper"> | null): Partial<ReaperProject> | null {
  const reaper = live?.reaper;
  return isObject(reaper) && isObject(reaper.project) ? (reaper.project as Partial<ReaperProject>) : null;
}

export function protoolsSession(live: Pick<LiveStatus, "protools"> | null): ProtoolsLive | null {
  return isObject(live?.protools) ? (live.protools as ProtoolsLive) : null;
}

export function connectedSessions(live: Pick<LiveStatus, "connected"> | null): ConnectedSession[] {
  return Array.isArray(live?.connected) ? (live.connected.filter(isObject) as unknown as ConnectedSession[]) : [];
}

/** Whether `path` lies below `folder`: the folder followed by "/" or "\" starts it. */
export function isUnder(path: string | null | undefined, folder: string): boolean {
  if (!path || !folder) return false;
  return path.startsWith(`${folder}/`) || path.startsWith(`${folder}\\`);
}

/** The folder part of a path: everything before its last "/" or "\". */
export function parentOf(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return at < 0 ? "" : path.slice(0, at);
}
