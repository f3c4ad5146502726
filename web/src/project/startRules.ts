// What starting a first session for a unit says and offers, by DAW.
import { dawName } from "../shared/daws";
import type { DawTemplate } from "../shared/types";

export const DAWPROJECT_DAWS = ["bitwig", "studio-pro", "cubase"];
export const SCRIPTED_DAWS: Record<string, string> = { "pro-tools": "Pro Tools", audacity: "Audacity", resolve: "Resolve" };
export const FOLDER_TEMPLATE_DAWS = ["logic", "garageband"];

/** The DAW the start panel opens with: the project's, else the stored choice, else REAPER. */
export function presetDaw(projectDaw: unknown, stored: string | undefined): string {
  if (typeof projectDaw === "string" && projectDaw) return projectDaw;
  return stored || "reaper";
}

export function startDescription(daw: string, templates: DawTemplate[], running: string[]): string {
  if (templates.some((t) => t.daw === daw)) return "Copies your starting session";
  if (daw === "reaper") return "A new, empty REAPER project";
  if (DAWPROJECT_DAWS.includes(daw)) return `A DAWproject file that ${dawName(daw)} opens`;
  const scripted = SCRIPTED_DAWS[daw];
  if (scripted) return running.includes(daw) ? `Created in ${scripted}, which is open` : `Created in ${scripted} once it's open`;
  return "Needs one empty session of yours to copy";
}

/** The toast after a created session: its message, or that the DAW is opening. */
export function createdToast(message: string, opened: boolean, daw: string): string {
  return opened ? `${message.replace(/\.$/, "")}. Opening ${dawName(daw)}…` : message;
}
