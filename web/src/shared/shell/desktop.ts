// The desktop host's bridge. Before any page script runs, the host injects
//   window.__TOLVANE_BRIDGE__ = { key: "<invoke key>" }
// into our own pages only, and a WebKit script message handler "tolvane".
// A call is posted as { key, id, cmd, args }; the host answers by evaluating
//   window.__TOLVANE_BRIDGE__.answer(id, ok, value)   (value: JSON answer, or the error text)
// and delivers an event by evaluating
//   window.__TOLVANE_BRIDGE__.event(name, payload)
// Built-in shell operations travel the same way under these names:
//   "plugin:event|listen" {event} -> registration id; "plugin:event|unlisten" {event, id}
//   "plugin:dialog|open" {options} -> path or null
//   "plugin:window|is_visible" {} -> bool
//   "plugin:window|start_dragging" {}, "plugin:window|internal_toggle_maximize" {}
// Dropped files arrive as the events "tolvane://drag-enter", "tolvane://drag-over",
// "tolvane://drag-drop" (payload {paths}) and "tolvane://drag-leave".
import { z } from "zod";
import { quietly } from "../errors";
import type { DialogOptions, FileDropEvent, ShellHost, UnlistenFn } from "./types";

/** What the host's drag events carry; anything else counts as no files. */
const DropPayloadSchema = z.object({ paths: z.array(z.unknown()) });

export interface BridgeObject {
  key: string;
  answer?: (id: number, ok: boolean, value: unknown) => void;
  event?: (name: string, payload: unknown) => void;
}

export interface MessagePoster {
  postMessage(message: unknown): void;
}

interface BridgeWindow {
  __TOLVANE_BRIDGE__?: BridgeObject;
  webkit?: { messageHandlers?: { tolvane?: MessagePoster } };
}

export function findDesktopBridge(win: unknown): { bridge: BridgeObject; poster: MessagePoster } | null {
  const w = win as BridgeWindow;
  const bridge = w.__TOLVANE_BRIDGE__;
  const poster = w.webkit?.messageHandlers?.tolvane;
  if (!bridge || typeof bridge.key !== "string" || !poster) return null;
  return { bridge, poster };
}

export const DRAG_EVENTS = {
  enter: "tolvane://drag-enter",
  over: "tolvane://drag-over",
  drop: "tolvane://drag-drop",
  leave: "tolvane://drag-leave",
} as const;

export function createDesktopHost(bridge: BridgeObject, poster: MessagePoster): ShellHost {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();

  bridge.answer = (id, ok, value) => {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (ok) call.resolve(value);
    else call.reject(value);
  };
  bridge.event = (name, payload) => {
    const set = listeners.get(name);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (err) {
        // Reported as the browser reports any uncaught error; the other listeners still run.
        reportError(err);
      }
    }
  };

  function invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      try {
        poster.postMessage({ key: bridge.key, id, cmd, args: args ?? {} });
      } catch (err) {
        pending.delete(id);
        reject(err instanceof Error ? err.message : String(err));
      }
    });
  }

  async function listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn> {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
    let registration: unknown = null;
    try {
      registration = await invoke("plugin:event|listen", { event });
    } catch {
      // Events reach the page whether or not the host keeps registrations.
    }
    return () => {
      listeners.get(event)?.delete(handler);
      invoke("plugin:event|unlisten", { event, id: registration }).catch(quietly(`ending the "${event}" registration`));
    };
  }

  return {
    kind: "desktop",
    invoke,
    listen,
    async openDialog(options: Readonly<DialogOptions>) {
      const result = await invoke("plugin:dialog|open", { options });
      return typeof result === "string" ? result : null;
    },
    async isWindowVisible() {
      return (await invoke("plugin:window|is_visible", {})) === true;
    },
    startDragging() {
      invoke("plugin:window|start_dragging", {}).catch(quietly("dragging the window"));
    },
    toggleMaximize() {
      invoke("plugin:window|internal_toggle_maximize", {}).catch(quietly("maximizing the window"));
    },
    async onFileDrop(handler: (event: FileDropEvent) => void) {
      const paths = (p: unknown) =>
        (DropPayloadSchema.safeParse(p).data?.paths ?? []).filter((x): x is string => typeof x === "string");
      const offs = await Promise.all([
        listen(DRAG_EVENTS.enter, (p) => handler({ type: "enter", paths: paths(p) })),
        listen(DRAG_EVENTS.over, (p) => handler({ type: "over", paths: paths(p) })),
        listen(DRAG_EVENTS.drop, (p) => handler({ type: "drop", paths: paths(p) })),
        listen(DRAG_EVENTS.leave, () => handler({ type: "leave" })),
      ]);
      return () => offs.forEach((off) => off());
    },
  };
}
