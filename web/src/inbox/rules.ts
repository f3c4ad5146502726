// The inbox's pure rules: the file choices and how they follow suggestions,
// the folders offered, and the texts of the header and of a row.
import { byteSize, timeAgo } from "../shared/display";
import type { InboxItem, ProjectSummary } from "../shared/types";

const s = (n: number) => (n === 1 ? "" : "s");

export interface InboxChoice {
  projectId: string;
  subfolder: string;
}

export const STANDARD_FOLDERS = ["Media", "References", "Bounces", "Deliverables"];

/** Earlier choices kept; a file seen for the first time with a suggestion starts on it. */
export function mergeChoices(items: InboxItem[], earlier: Record<string, InboxChoice>): Record<string, InboxChoice> {
  const next: Record<string, InboxChoice> = { ...earlier };
  for (const item of items) {
    if (Object.hasOwn(next, item.path) || !item.suggestion) continue;
    next[item.path] = { projectId: item.suggestion.projectId, subfolder: item.suggestion.subfolder };
  }
  return next;
}

/** Choosing a project: the subfolder already chosen, else the suggested one, else "Media". */
export function chooseProject(item: InboxItem, earlier: InboxChoice | undefined, projectId: string): InboxChoice {
  const subfolder = earlier?.subfolder || item.suggestion?.subfolder || "Media";
  return { projectId, subfolder };
}

/** The folder selector's entries: the chosen one first, then the project's (or the standard ones), no repeats. */
export function folderChoices(chosen: string, projectFolders: string[] | undefined): string[] {
  const offered = projectFolders && projectFolders.length > 0 ? projectFolders : STANDARD_FOLDERS;
  return [...new Set([chosen, ...offered].filter((f) => f !== ""))];
}

export const choosable = (projects: ProjectSummary[]) => projects.filter((p) => p.meta.status !== "Archived");

export function fileTag(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot < 0 ? name : name.slice(dot + 1)).slice(0, 4).toUpperCase();
}

export function durationText(seconds: number): string {
  const whole = Math.round(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

export function sizeAndAge(item: InboxItem, nowMs?: number): string {
  return `${byteSize(item.size)} · ${timeAgo(item.modified, nowMs)}`;
}

/** The audio line ("48 kHz · 24-bit") and the second line (duration, or the kind). */
export function detailLines(item: InboxItem): [string | null, string] {
  if (!item.audio) return [null, item.kind];
  const khz = item.audio.sampleRate / 1000;
  return [`${khz} kHz · ${item.audio.bits}-bit`, durationText(item.audio.duration)];
}

function lastPiece(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts.length ? parts[parts.length - 1] : path;
}

export function headerLine(items: InboxItem[] | null, folders: string[] | null, matched: number): string {
  if (items === null || folders === null) return "Checking your watched folders…";
  if (folders.length === 0) return "No watched folders yet.";
  const head = `${items.length} new file${s(items.length)} in ${folders.map(lastPiece).join(", ")}`;
  return items.length > 0 ? `${head}. ${matched} matched to a project.` : `${head}.`;
}

export type Lamp = "fault" | "ok" | "warn";

/** The row's lamp and text: the warning, the match, or no match; the move note when the choice differs. */
export function matchLine(item: InboxItem, choice: InboxChoice | undefined, projectName: (id: string) => string): { lamp: Lamp; text: string } {
  let lamp: Lamp;
  let text: string;
  if (item.warning) {
    lamp = "fault";
    text = item.warning;
  } else if (item.suggestion) {
    lamp = "ok";
    text = `Matched: ${item.suggestion.reason}`;
  } else {
    lamp = "warn";
    text = "No match. Choose a project.";
  }
  if (choice?.projectId && choice.projectId !== item.suggestion?.projectId) text += ` · moving to ${projectName(choice.projectId)}`;
  return { lamp, text };
}

/** The list of watched folders with one added: unchanged when already listed. */
export function addFolder(folders: string[], path: string): string[] {
  return folders.includes(path) ? folders : [...folders, path];
}
