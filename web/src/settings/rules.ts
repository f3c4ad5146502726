// The settings view's and the setup wizard's pure rules: the port check, the
// shortcut capture while listening, the backup list, the connection states,
// and what the wizard chooses at first and stores at the end.
import { DAW_LABELS } from "../shared/daws";
import { captureShortcut, shortcutLabel } from "../shared/shortcuts";
import type { ConnectionInfo, SettingKey, SuggestedLocation } from "../shared/types";

const s = (n: number) => (n === 1 ? "" : "s");

export const NOT_A_PORT = "That isn't a port number";
export const DEFAULT_OSC_PORT = 3819;

/** A whole number from 1 to 65535, or null. */
export function portFromText(text: string): number | null {
  const t = text.trim();
  if (!/^[0-9]+$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}

export type Capture =
  | { kind: "cancel" }
  | { kind: "held"; label: string }
  | { kind: "shortcut"; text: string };

export const LISTENING_PROMPT = "Press the new keys…";

type Press = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "altKey" | "shiftKey" | "metaKey">;

/** What a key press does while the shortcut control listens. */
export function capturePress(e: Press, mac?: boolean): Capture {
  if (e.key === "Escape" && !e.ctrlKey && !e.altKey && !e.metaKey) return { kind: "cancel" };
  const text = captureShortcut(e);
  if (text !== null) return { kind: "shortcut", text };
  const held: string[] = [];
  if (e.ctrlKey) held.push("Control");
  if (e.altKey) held.push("Alt");
  if (e.shiftKey) held.push("Shift");
  if (e.metaKey) held.push("Super");
  if (held.length === 0) return { kind: "held", label: LISTENING_PROMPT };
  return { kind: "held", label: `${shortcutLabel(held.join("+"), mac)}…` };
}

/** The backup list with `path` moved to (or added at) its end. */
export function withTarget(targets: string[], path: string): string[] {
  return [...targets.filter((t) => t !== path), path];
}

export type Tone = "ok" | "warn" | "off";

export function bridgeState(info: { installed: boolean; connected: boolean } | null): { tone: Tone; text: string } {
  if (info?.connected) return { tone: "ok", text: "Connected" };
  if (info?.installed) return { tone: "warn", text: "Installed, waiting for REAPER" };
  return { tone: "off", text: "Not installed" };
}

export function protoolsState(info: { running: boolean; connected: boolean; session: { name: string } | null } | null): { tone: Tone; text: string } {
  if (info?.connected) return { tone: "ok", text: `Connected · ${info.session?.name ?? ""}`.replace(/ · $/, "") };
  if (info?.running) return { tone: "warn", text: "Running, not connected" };
  return { tone: "off", text: "Not running" };
}

export function connectionState(c: ConnectionInfo): { tone: Tone; text: string } {
  if (c.connected) {
    const full = c.connected.actions.length > 0 || c.daw === "ableton";
    const name = c.connected.name ? ` · ${c.connected.name}` : "";
    return { tone: full ? "ok" : "warn", text: `${full ? "Connected" : "Open"}${name}` };
  }
  if (!c.enabled) return { tone: "off", text: "Off" };
  return c.running ? { tone: "warn", text: "Running, not connected" } : { tone: "off", text: "Not running" };
}

export function sessionsText(n: number): string {
  return `${n} session${s(n)}`;
}

export function stepsLine(ops: number, createdAt: string): string {
  const d = new Date(createdAt);
  const when = Number.isNaN(d.getTime()) ? createdAt : d.toLocaleString();
  return `· ${ops} steps · ${when}`;
}

// The wizard.
export const WIZARD_STEPS = ["welcome", "daws", "library", "scan", "review", "done"] as const;
export type WizardStep = (typeof WIZARD_STEPS)[number];

export const ALL_DAWS = Object.keys(DAW_LABELS);

export const DAW_LINES: Record<string, string> = {
  reaper: "Live: versions, markers, drop to track",
  "pro-tools": "Live via Pro Tools scripting",
  ableton: "Reads samples, devices, locators",
  resolve: "Finds projects",
  "studio-pro": "Finds and backs up songs",
  ardour: "Finds and backs up sessions",
  audition: "Finds and backs up sessions",
};

export const dawLine = (key: string) => DAW_LINES[key] ?? "Finds and backs up projects";

/** The first selection: the DAWs found installed, or REAPER alone when none was. */
export function initialDaws(installed: string[]): string[] {
  const known = installed.filter((d) => ALL_DAWS.includes(d));
  return known.length > 0 ? known : ["reaper"];
}

const HOME_LABELS = ["Documents", "Music", "Desktop"];

/** The first chosen scan paths: Documents, Music and Desktop when not indexed already. */
export function initialScanPaths(locations: SuggestedLocation[]): string[] {
  return locations.filter((l) => l.kind === "home" && HOME_LABELS.includes(l.label) && !l.already).map((l) => l.path);
}

export function stepAfter(step: WizardStep, by: 1 | -1): WizardStep {
  const at = WIZARD_STEPS.indexOf(step) + by;
  return WIZARD_STEPS[Math.min(WIZARD_STEPS.length - 1, Math.max(0, at))];
}

/** The settings the wizard stores when it finishes, in order. */
export function finishSettings(selected: string[]): [SettingKey, string][] {
  const out: [SettingKey, string][] = [
    ["onboarded", "true"],
    ["daws.selected", JSON.stringify(selected)],
  ];
  if (selected.length > 0) out.push(["new.daw", selected.includes("reaper") ? "reaper" : selected[0]]);
  return out;
}

export function resultLines(total: number, loose: number): [string, string] {
  const found = `Found ${total} session${s(total)}.`;
  if (total === 0) return [found, "Nothing here yet. You can add folders any time in Settings."];
  if (loose === 0) return [found, "Everything is already in a project. Nothing to sort."];
  return [found, `${loose} ${loose === 1 ? "isn't" : "aren't"} in a project yet. Next, choose what to do with ${loose === 1 ? "it" : "them"}.`];
}

/** A long path cut from the left so its end shows. */
export function cutLeft(path: string, max = 64): string {
  return path.length <= max ? path : `…${path.slice(path.length - max + 1)}`;
}

/** A folder chosen with "Add a folder": labelled with its last piece, unless listed already. */
export function withLocation(locations: SuggestedLocation[], path: string): SuggestedLocation[] {
  if (locations.some((l) => l.path === path)) return locations;
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return [...locations, { label: parts[parts.length - 1] ?? path, path, kind: "home", already: false }];
}
