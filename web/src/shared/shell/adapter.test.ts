import { afterEach, describe, expect, it, vi } from "vitest";
import { LOST_CONNECTION_TEXT, REFUSED_TEXT, createBrowserHost, keyFromLocation, windowFromPath } from "./browser";
import { createDesktopHost, findDesktopBridge } from "./desktop";
import type { BridgeObject } from "./desktop";
import { detectShellHost } from "./index";

// An EventSource stand-in: tests open it and push named events.
class FakeEventSource extends EventTarget {
  static last: FakeEventSource | null = null;
  readyState = 0;
  constructor(public url: string) {
    super();
    FakeEventSource.last = this;
  }
  open() {
    this.readyState = 1;
    this.dispatchEvent(new Event("open"));
  }
  push(name: string, data: string) {
    this.dispatchEvent(new MessageEvent(name, { data }));
  }
  close() {
    this.readyState = 2;
  }
}

function respond(status: number, body: string) {
  return vi.fn(async () => new Response(body, { status }));
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("browser host", () => {
  afterEach(() => {
    FakeEventSource.last = null;
  });

  it("names its window from the page", () => {
    expect(windowFromPath("/assistant.html")).toBe("assistant");
    expect(windowFromPath("/")).toBe("main");
    expect(windowFromPath("/index.html")).toBe("main");
    const host = createBrowserHost({ key: "k", window: "assistant", EventSource: FakeEventSource as never });
    host.listen("assistant-mode", () => {});
    expect(FakeEventSource.last!.url).toBe("/events?key=k&window=assistant");
  });

  it("reads the key from the address", () => {
    expect(keyFromLocation("#key=abc123")).toBe("abc123");
    expect(keyFromLocation("key=x%2By")).toBe("x+y");
    expect(keyFromLocation("")).toBe("");
    expect(keyFromLocation("#other=1&key=k")).toBe("k");
  });

  it("posts the command with its key and JSON arguments", async () => {
    const fetch = respond(200, '{"version":"0.1.0"}');
    const host = createBrowserHost({ key: "K1", fetch });
    await expect(host.invoke("app_info", { a: [1, null] })).resolves.toEqual({ version: "0.1.0" });
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe("/ipc/app_info");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)["Tolvane-Key"]).toBe("K1");
    expect((init.headers as Record<string, string>)["Tolvane-Window"]).toBe("main");
    expect(JSON.parse(init.body as string)).toEqual({ a: [1, null] });
  });

  it.each([
    ["a JSON null answer", 200, "null", { ok: null }],
    ["an empty 200 as null", 200, "", { ok: null }],
    ["a text answer", 200, '"Opening…"', { ok: "Opening…" }],
    ["a command error as its text", 400, "Project not found", { err: "Project not found" }],
    ["a refused key", 403, "forbidden", { err: REFUSED_TEXT }],
    ["another status with its text", 500, "server broke", { err: "server broke" }],
  ])("turns %s into the call's outcome", async (_n, status, body, outcome) => {
    const host = createBrowserHost({ key: "k", fetch: respond(status as number, body as string) });
    const result = host.invoke("x", {});
    if ("ok" in outcome) await expect(result).resolves.toEqual(outcome.ok);
    else await expect(result).rejects.toBe(outcome.err);
  });

  it("says so when the program is gone", async () => {
    const fetch = vi.fn(async () => {
      throw new TypeError("Failed to fetch");
    });
    const host = createBrowserHost({ key: "k", fetch });
    await expect(host.invoke("x", {})).rejects.toBe(LOST_CONNECTION_TEXT);
  });

  it("hears named events with JSON payloads from one stream, confirmed once it is open", async () => {
    const host = createBrowserHost({ key: "k y", fetch: respond(200, "null"), EventSource: FakeEventSource as never });
    const navigate: unknown[] = [];
    const theme: unknown[] = [];
    let confirmed = false;
    const p1 = host.listen("navigate", (p) => navigate.push(p)).then((off) => {
      confirmed = true;
      return off;
    });
    const p2 = host.listen("theme-changed", (p) => theme.push(p));
    const es = FakeEventSource.last!;
    expect(es.url).toBe("/events?key=k%20y&window=main");
    await flush();
    expect(confirmed).toBe(false);
    es.open();
    const off = await p1;
    await p2;
    es.push("navigate", '"project:42"');
    es.push("theme-changed", '"light"');
    es.push("index-changed", "null");
    es.push("navigate", "");
    expect(navigate).toEqual(["project:42", undefined]);
    expect(theme).toEqual(["light"]);
    off();
    es.push("navigate", '"library"');
    expect(navigate).toHaveLength(2);
  });

  it("asks for a typed path in place of the system chooser", async () => {
    const answers = ["  /music/projects  ", "", null];
    const prompt = vi.fn((_message: string) => answers.shift() ?? null);
    const host = createBrowserHost({ key: "k", fetch: respond(200, "null"), prompt });
    await expect(host.openDialog({ title: "Choose a folder", directory: true })).resolves.toBe("/music/projects");
    await expect(host.openDialog({ directory: true })).resolves.toBeNull();
    await expect(host.openDialog({})).resolves.toBeNull();
    expect(prompt.mock.calls[0][0]).toContain("Choose a folder");
  });
});

describe("desktop bridge", () => {
  function setup() {
    const posted: { key: string; id: number; cmd: string; args: Record<string, unknown> }[] = [];
    const bridge: BridgeObject = { key: "DK" };
    const host = createDesktopHost(bridge, { postMessage: (m) => posted.push(m as never) });
    return { bridge, host, posted };
  }

  it("is used when the host injected it, else the browser host", () => {
    const bridge = { key: "DK" };
    const poster = { postMessage() {} };
    expect(findDesktopBridge({ __TOLVANE_BRIDGE__: bridge, webkit: { messageHandlers: { tolvane: poster } } })).not.toBeNull();
    expect(findDesktopBridge({ __TOLVANE_BRIDGE__: bridge })).toBeNull();
    expect(findDesktopBridge({ webkit: { messageHandlers: { tolvane: poster } } })).toBeNull();
    const win = { location: { hash: "#key=abc", pathname: "/" } } as unknown as Window;
    expect(detectShellHost(win).kind).toBe("browser");
    const desktopWin = { ...win, __TOLVANE_BRIDGE__: bridge, webkit: { messageHandlers: { tolvane: poster } } };
    expect(detectShellHost(desktopWin as unknown as Window).kind).toBe("desktop");
  });

  it("posts calls with the key and settles them by id, in any order", async () => {
    const { bridge, host, posted } = setup();
    const a = host.invoke("app_info", {});
    const b = host.invoke("get_project", { id: "p" });
    expect(posted.map((m) => [m.key, m.id, m.cmd])).toEqual([
      ["DK", 1, "app_info"],
      ["DK", 2, "get_project"],
    ]);
    expect(posted[1].args).toEqual({ id: "p" });
    bridge.answer!(2, false, "Project not found");
    bridge.answer!(1, true, { version: "0.1.0" });
    bridge.answer!(99, true, null); // unknown ids are ignored
    await expect(a).resolves.toEqual({ version: "0.1.0" });
    await expect(b).rejects.toBe("Project not found");
  });

  it("delivers events to listeners and registers them with the host", async () => {
    const { bridge, host, posted } = setup();
    const got: unknown[] = [];
    const pending = host.listen("navigate", (p) => got.push(p));
    expect(posted.at(-1)).toMatchObject({ cmd: "plugin:event|listen", args: { event: "navigate" } });
    bridge.answer!(posted.at(-1)!.id, true, 7);
    const off = await pending;
    bridge.event!("navigate", "settings");
    bridge.event!("theme-changed", "dark");
    expect(got).toEqual(["settings"]);
    off();
    expect(posted.at(-1)).toMatchObject({ cmd: "plugin:event|unlisten", args: { event: "navigate", id: 7 } });
    bridge.event!("navigate", "library");
    expect(got).toEqual(["settings"]);
  });

  it("maps the shell operations onto its built-in commands", async () => {
    const { bridge, host, posted } = setup();
    const chosen = host.openDialog({ title: "T", directory: true });
    expect(posted.at(-1)).toMatchObject({ cmd: "plugin:dialog|open", args: { options: { title: "T", directory: true } } });
    bridge.answer!(posted.at(-1)!.id, true, "/x");
    await expect(chosen).resolves.toBe("/x");
    const visible = host.isWindowVisible();
    expect(posted.at(-1)!.cmd).toBe("plugin:window|is_visible");
    bridge.answer!(posted.at(-1)!.id, true, false);
    await expect(visible).resolves.toBe(false);
    host.startDragging();
    expect(posted.at(-1)!.cmd).toBe("plugin:window|start_dragging");
  });
});
