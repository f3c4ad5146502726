// The theme store: the preference ("dark", "light" or "system") lives in
// browser storage for the boot script and in the back end's settings; the
// applied theme is the document's `data-theme`.
import { coreApi } from "./api";
import { quietly } from "./errors";
import { subscribe } from "./subscribe";
import type { Theme } from "./types";

export const THEME_STORAGE_KEY = "tolvane.theme";
export const LIGHT_QUERY = "(prefers-color-scheme: light)";

function readStored(): string | null {
  try {
    const v = localStorage.getItem(THEME_STORAGE_KEY);
    return v === null || v === "" ? null : v;
  } catch {
    return null;
  }
}

function prefersLight(): boolean {
  try {
    return window.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return false;
  }
}

/** "system" follows the system's scheme; other texts are used as they are. */
export function resolveTheme(preference: string, light: boolean = prefersLight()): string {
  if (preference === "system") return light ? "light" : "dark";
  return preference;
}

/** Dark is in effect for "dark", and for "system" while the system does not prefer light. */
export function isDarkInEffect(preference: string, light: boolean = prefersLight()): boolean {
  return preference === "dark" || (preference === "system" && !light);
}

export let themePreference: string = readStored() ?? "system";

const watchers = new Set<(preference: string) => void>();
// Raised by every change the user makes, so a slower settings answer that was
// asked for before it cannot undo it.
let userChanges = 0;

export function onThemePreference(watcher: (preference: string) => void): () => void {
  watchers.add(watcher);
  return () => watchers.delete(watcher);
}

export function applyTheme(preference: string): void {
  themePreference = preference;
  try {
    localStorage.setItem(THEME_STORAGE_KEY, preference);
  } catch {
    // Storage unavailable: the attribute below still applies.
  }
  document.documentElement.setAttribute("data-theme", resolveTheme(preference));
  for (const w of [...watchers]) w(preference);
}

/** Takes the stored setting, follows the system scheme and "theme-changed". */
export function initTheme(): () => void {
  const asked = userChanges;
  coreApi
    .getSettings()
    .then((settings) => {
      const theme = settings.theme;
      if (theme && asked === userChanges) applyTheme(theme);
    })
    .catch(quietly("reading the stored theme"));

  let query: MediaQueryList | null = null;
  const onScheme = () => {
    if (themePreference === "system") applyTheme("system");
  };
  try {
    query = window.matchMedia(LIGHT_QUERY);
    query.addEventListener("change", onScheme);
  } catch {
    query = null;
  }
  const off = subscribe("theme-changed", applyTheme);
  return () => {
    query?.removeEventListener("change", onScheme);
    off();
  };
}

/** Applies at once here, then stores it; the back end tells the other window. */
export function setThemePreference(preference: Theme): Promise<null> {
  userChanges++;
  applyTheme(preference);
  return coreApi.setTheme(preference);
}
