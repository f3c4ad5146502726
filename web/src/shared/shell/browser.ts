// The browser host: commands are `POST /ipc/<command>` with the invoke key in
// the `Tolvane-Key` header (200 with the JSON answer, 400 with the error text),
// events arrive as Server-Sent Events from `GET /events?key=KEY`, named after
// the event with its JSON payload as data. The key comes from the address the
// program printed: `http://127.0.0.1:PORT/#key=KEY`. Both windows' pages can
// be open at once, so each names its window (`Tolvane-Window` on calls,
// `window=` on the event stream): the assistant page is "assistant".
import type { DialogOptions, FileDropEvent, ShellHost, UnlistenFn } from "./types";

export const LOST_CONNECTION_TEXT =
  "Tolvane isn't answering. Start it again and open the address it prints.";
export const REFUSED_TEXT =
  "This page isn't connected to Tolvane. Open the address Tolvane printed, with its key.";

export function keyFromLocation(hash: string): string {
  const params = new URLSearchParams(hash.replace(/^#/, ""));
  return params.get("key") ?? "";
}

function parsePayload(data: unknown): unknown {
  if (typeof data !== "string" || data === "") return undefined;
  try {
    return JSON.parse(data);
  } catch {
    return data;
  }
}

/** The window a page stands for, from its path. */
export function windowFromPath(pathname: string): string {
  return /\/assistant\.html$/.test(pathname) ? "assistant" : "main";
}

export interface BrowserHostOptions {
  key: string;
  window?: string;
  fetch?: typeof fetch;
  EventSource?: typeof EventSource;
  prompt?: (message: string) => string | null;
  isVisible?: () => boolean;
}

export function createBrowserHost(options: BrowserHostOptions): ShellHost {
  const key = options.key;
  const windowLabel = options.window ?? "main";
  const doFetch = options.fetch ?? ((input, init) => fetch(input, init));
  const EventSourceImpl = options.EventSource ?? globalThis.EventSource;
  const ask = options.prompt ?? ((m: string) => window.prompt(m));
  const visible = options.isVisible ?? (() => document.visibilityState !== "hidden");

  let source: EventSource | null = null;
  let opened: Promise<void> | null = null;

  function events(): { source: EventSource; opened: Promise<void> } {
    if (!source || !opened || source.readyState === 2 /* CLOSED */) {
      const es = new EventSourceImpl(
        `/events?key=${encodeURIComponent(key)}&window=${encodeURIComponent(windowLabel)}`,
      );
      source = es;
      opened = new Promise<void>((resolve) => {
        if (es.readyState === 1 /* OPEN */) resolve();
        es.addEventListener("open", () => resolve());
      });
    }
    return { source, opened };
  }

  return {
    kind: "browser",

    async invoke(cmd, args) {
      let res: Response;
      try {
        res = await doFetch(`/ipc/${encodeURIComponent(cmd)}`, {
          method: "POST",
          headers: { "Tolvane-Key": key, "Tolvane-Window": windowLabel, "Content-Type": "application/json" },
          body: JSON.stringify(args ?? {}),
        });
      } catch {
        throw LOST_CONNECTION_TEXT;
      }
      const text = await res.text();
      if (res.status === 200) return text === "" ? null : JSON.parse(text);
      if (res.status === 400) throw text;
      if (res.status === 403) throw REFUSED_TEXT;
      throw text !== "" ? text : `Tolvane answered with status ${res.status}.`;
    },

    async listen(event, handler) {
      const { source: es, opened: ready } = events();
      const listener = (e: Event) => handler(parsePayload((e as MessageEvent).data));
      es.addEventListener(event, listener);
      await ready;
      return () => es.removeEventListener(event, listener);
    },

    async openDialog(opts: Readonly<DialogOptions>) {
      // A browser cannot show the system's chooser, and dropped or picked
      // files carry no paths: the path is typed instead.
      const label = opts.title ?? (opts.directory ? "Folder" : "File");
      const answer = ask(`${label}\n\nType the full path:`);
      const path = answer?.trim() ?? "";
      return path === "" ? null : path;
    },

    async isWindowVisible() {
      return visible();
    },

    startDragging() {},
    toggleMaximize() {},

    async onFileDrop(_handler: (event: FileDropEvent) => void): Promise<UnlistenFn> {
      return () => {};
    },
  };
}
