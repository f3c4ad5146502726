// The one table of what the main window can be asked to do from the
// keyboard, the palette and the rail, with each action's key.
import { isMac } from "../shared";
import type { Action } from "./names";
import { VIEWS } from "./views";

export type { Action } from "./names";

export interface ActionEntry {
  label: string;
  /** With the platform's command modifier (⌘ on macOS, Ctrl elsewhere). */
  key?: string;
}

export const ACTIONS: Record<Action, ActionEntry> = {
  palette: { label: "Search", key: "k" },
  "new-project": { label: "New project", key: "n" },
  assistant: { label: "Show floating assistant" },
  rescan: { label: "Rescan all folders" },
  settings: { label: VIEWS.settings.title, key: "," },
};

/** What the palette offers besides projects and sessions, in this order. */
export const PALETTE_ACTIONS: Exclude<Action, "palette">[] = ["new-project", "assistant", "rescan", "settings"];

/** "⌘K" on macOS, "Ctrl+K" elsewhere; empty for an action without a key. */
export function keyLabel(action: Action, mac: boolean = isMac()): string {
  const key = ACTIONS[action].key;
  if (!key) return "";
  return mac ? `⌘${key.toUpperCase()}` : `Ctrl+${key.toUpperCase()}`;
}

/** The action a key press asks for, if any. */
export function actionOfKey(
  e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">,
  mac: boolean = isMac(),
): Action | null {
  if (!(mac ? e.metaKey : e.ctrlKey)) return null;
  const pressed = e.key.toLowerCase();
  const found = (Object.keys(ACTIONS) as Action[]).find((action) => ACTIONS[action].key === pressed);
  return found ?? null;
}
