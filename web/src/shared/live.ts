// What the views read of the live status: the REAPER project, the Pro Tools
// session and the connected sessions, and whether a path lies inside a folder.
import type { LinkedSession, LiveStatus, ProToolsSession, ReaperProject } from "./types";

/** The REAPER bridge's project, when the bridge reports one. */
export function reaperProject(live: Pick<LiveStatus, "reaper"> | null): ReaperProject | null {
  return live?.reaper?.project ?? null;
}

export function protoolsSession(live: Pick<LiveStatus, "protools"> | null): ProToolsSession | null {
  return live?.protools ?? null;
}

export function connectedSessions(live: Pick<LiveStatus, "connected"> | null): LinkedSession[] {
  return live?.connected ?? [];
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
