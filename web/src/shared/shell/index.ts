// Picks the host the page runs in: the desktop bridge when the host injected
// it, else the browser host's HTTP and event stream.
import { createBrowserHost, keyFromLocation, windowFromPath } from "./browser";
import { createDesktopHost, findDesktopBridge } from "./desktop";
import type { ShellHost } from "./types";

export type { ShellHost, UnlistenFn, DialogOptions, FileDropEvent } from "./types";

let current: ShellHost | null = null;

export function detectShellHost(win: Window = window): ShellHost {
  const desktop = findDesktopBridge(win);
  if (desktop) return createDesktopHost(desktop.bridge, desktop.poster);
  return createBrowserHost({ key: keyFromLocation(win.location.hash), window: windowFromPath(win.location.pathname) });
}

export function shellHost(): ShellHost {
  if (!current) current = detectShellHost();
  return current;
}

/** Replaces the host (tests). */
export function setShellHost(host: ShellHost | null): void {
  current = host;
}

/** The shell's call: a command name and one JSON object of arguments; the answer is still to be decoded. */
export function invoke(cmd: string, args: object = {}): Promise<unknown> {
  return shellHost().invoke(cmd, args as Record<string, unknown>);
}
