// The new-project dialog's rules: the form's defaults per template, the
// texts that follow the unit label and the DAW, and the input it sends.
import { dawName } from "../shared/daws";
import type { CreateProjectInput, DawTemplate, ProjectTemplate } from "../shared/types";

export const DAWPROJECT_DAWS = ["bitwig", "studio-pro", "cubase"];
const SCRIPTED: Record<string, string> = { "pro-tools": "Pro Tools", audacity: "Audacity", resolve: "Resolve" };

export interface Form {
  templateId: string;
  root: string;
  client: string;
  name: string;
  units: string;
  due: string;
  sampleRate: number;
  bitDepth: number;
  frameRate: string;
  loudness: string;
  daw: string;
  dawTemplate: string;
}

/** The technical defaults a template brings. */
export function templateDefaults(t: ProjectTemplate | undefined): Pick<Form, "sampleRate" | "bitDepth" | "frameRate" | "loudness"> {
  return {
    sampleRate: t?.defaultSampleRate || 48000,
    bitDepth: t?.defaultBitDepth || 24,
    frameRate: t?.defaultFrameRate || "",
    loudness: t?.defaultLoudness || "",
  };
}

export function unitLines(text: string): string[] {
  return text
    .split("\n")
    .map((l) => l.trim())
    .filter((l) => l !== "");
}

export function unitPlaceholder(unitLabel: string): string {
  if (unitLabel === "Cue") return "Main titles\nChase\nEnd credits";
  if (unitLabel === "Episode") return "Pilot\nGuest: …";
  return "Intro\nSecond song";
}

export function unitHint(count: number, unitLabel: string, numStyle: string | undefined): string {
  if (count === 0) return "You can add more later.";
  const example = numStyle === "cue" ? "1M01, 1M02…" : numStyle === "episode" ? "E01, E02…" : "01, 02…";
  return `${count} ${unitLabel.toLowerCase()}${count === 1 ? "" : "s"}, numbered ${example}`;
}

export function dawHint(daw: string, dawTemplate: string): string {
  if (!daw) return "You can start sessions from each track later, in any DAW.";
  if (dawTemplate) return "Copies your template.";
  if (daw === "reaper") return "Creates a blank project at this sample rate, or copy your own template.";
  if (DAWPROJECT_DAWS.includes(daw))
    return `Starts each with a DAWproject file that ${dawName(daw)} opens; save it there as a ${dawName(daw)} project.`;
  return "Choose an empty session of yours to copy, or start sessions from each track later.";
}

/** The first entry of the DAW template selector. */
export function blankEntry(daw: string): string {
  if (daw === "reaper") return "Blank project";
  if (DAWPROJECT_DAWS.includes(daw)) return "DAWproject starter";
  return "None yet (folders only)";
}

/** The note under the form for DAWs Tolvane cannot write itself; empty when none applies. */
export function folderOnlyNote(daw: string, dawTemplate: string, unitLabel: string): string {
  if (!daw || dawTemplate || daw === "reaper" || DAWPROJECT_DAWS.includes(daw)) return "";
  const unit = unitLabel.toLowerCase();
  const scripted = SCRIPTED[daw];
  if (scripted)
    return `Tolvane creates the folders now. Each ${unit} then gets a "Create and open" button, which asks ${scripted} to make the session while it's open.`;
  const name = dawName(daw);
  return `Tolvane can't write ${name} files itself, so it creates the folders now. Each ${unit} then gets a "Create and open" button: choose one empty ${name} session once and every new ${unit} starts from a copy.`;
}

/** The DAW template chosen with a DAW: its default, else its first, else none. */
export function defaultDawTemplate(daw: string, templates: DawTemplate[]): string {
  const mine = templates.filter((t) => t.daw === daw);
  return (mine.find((t) => t.isDefault) ?? mine[0])?.path ?? "";
}

export function pathPreview(root: string, client: string, name: string): string {
  return `${root.replace(/[\\/]+$/, "")}/${client.trim()}/${name.trim()}`;
}

/** What `create_project` gets; empty optional values are left out. */
export function createInput(f: Form): CreateProjectInput {
  const input: CreateProjectInput = {
    root: f.root,
    templateId: f.templateId,
    client: f.client.trim(),
    name: f.name.trim(),
    sampleRate: f.sampleRate,
    bitDepth: f.bitDepth,
    units: unitLines(f.units),
  };
  for (const key of ["due", "frameRate", "loudness", "daw", "dawTemplate"] as const) if (f[key]) input[key] = f[key];
  return input;
}
