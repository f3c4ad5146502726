import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setShellHost } from "./shell";
import { createFakeHost, flush } from "./testing";
import type { FakeHost } from "./testing";

// The system scheme, switchable by a test.
let light = false;
const schemeWatchers = new Set<() => void>();
function setSystemLight(value: boolean) {
  light = value;
  schemeWatchers.forEach((w) => w());
}
beforeEach(() => {
  light = false;
  schemeWatchers.clear();
  window.matchMedia = ((query: string) => ({
    get matches() {
      return query === "(prefers-color-scheme: light)" && light;
    },
    media: query,
    addEventListener: (_: string, w: () => void) => schemeWatchers.add(w),
    removeEventListener: (_: string, w: () => void) => schemeWatchers.delete(w),
  })) as unknown as typeof window.matchMedia;
  localStorage.clear();
  document.documentElement.setAttribute("data-theme", "dark");
  vi.resetModules();
});

let host: FakeHost;
async function loadStore(settings: Record<string, string> | Error = {}) {
  host = createFakeHost({ autoConfirm: true });
  host.answer = (cmd) => {
    if (cmd === "get_settings") {
      if (settings instanceof Error) throw settings;
      return settings;
    }
    return null;
  };
  const shell = await import("./shell");
  shell.setShellHost(host);
  return import("./theme");
}
afterEach(() => setShellHost(null));

const applied = () => document.documentElement.getAttribute("data-theme");

describe("theme store", () => {
  it("starts from browser storage, else system", async () => {
    localStorage.setItem("tolvane.theme", "light");
    expect((await loadStore()).themePreference).toBe("light");
    vi.resetModules();
    localStorage.clear();
    expect((await loadStore()).themePreference).toBe("system");
  });

  it("applies a preference to storage and the document", async () => {
    const store = await loadStore();
    const cases: [string, boolean, string][] = [
      ["dark", true, "dark"],
      ["light", false, "light"],
      ["system", true, "light"],
      ["system", false, "dark"],
      ["sepia", false, "sepia"], // unknown texts pass through; the styles show dark
    ];
    for (const [pref, sysLight, expected] of cases) {
      light = sysLight;
      store.applyTheme(pref);
      expect(applied(), `${pref} with light=${sysLight}`).toBe(expected);
      expect(localStorage.getItem("tolvane.theme")).toBe(pref);
      expect(store.themePreference).toBe(pref);
    }
  });

  it("lets the stored setting win once it arrives, and ignores a failure", async () => {
    localStorage.setItem("tolvane.theme", "dark");
    let store = await loadStore({ theme: "light" });
    store.initTheme();
    await flush();
    expect(applied()).toBe("light");
    expect(localStorage.getItem("tolvane.theme")).toBe("light");

    vi.resetModules();
    localStorage.setItem("tolvane.theme", "dark");
    store = await loadStore({ theme: "" });
    store.initTheme();
    await flush();
    expect(store.themePreference).toBe("dark");

    vi.resetModules();
    store = await loadStore(new Error("no database"));
    store.initTheme();
    await flush();
    expect(store.themePreference).toBe("dark");
  });

  it("does not let a late settings answer undo the user's choice", async () => {
    const store = await loadStore({ theme: "dark" });
    host.answer = undefined; // keep get_settings pending
    store.initTheme();
    const settingsCall = host.calls.find((c) => c.cmd === "get_settings")!;
    store.setThemePreference("light");
    settingsCall.resolve({ theme: "dark" });
    await flush();
    expect(store.themePreference).toBe("light");
  });

  it("follows the system scheme only under system, and theme-changed always", async () => {
    const store = await loadStore();
    store.initTheme();
    await flush();
    store.applyTheme("system");
    setSystemLight(true);
    expect(applied()).toBe("light");
    setSystemLight(false);
    expect(applied()).toBe("dark");
    store.applyTheme("dark");
    setSystemLight(true);
    expect(applied()).toBe("dark");
    host.emit("theme-changed", "light");
    expect(applied()).toBe("light");
    expect(store.themePreference).toBe("light");
  });

  it("sets a preference here at once, then stores it in the back end", async () => {
    const store = await loadStore();
    host.answer = undefined;
    const done = store.setThemePreference("light");
    expect(applied()).toBe("light");
    const call = host.calls.at(-1)!;
    expect(call).toMatchObject({ cmd: "set_theme", args: { theme: "light" } });
    call.reject("Theme must be dark, light or system");
    await expect(done).rejects.toBe("Theme must be dark, light or system");
  });
});

describe("theme boot script", () => {
  const source = readFileSync(resolve(import.meta.dirname, "../../public/theme-boot.js"), "utf8");
  const run = () => new Function(source)();

  it.each([
    [null, false, "dark"],
    [null, true, "light"],
    ["", true, "light"],
    ["system", false, "dark"],
    ["light", false, "light"],
    ["dark", true, "dark"],
  ])("stored %j with a light system %s gives %s", (stored, sysLight, expected) => {
    if (stored !== null) localStorage.setItem("tolvane.theme", stored);
    light = sysLight;
    run();
    expect(applied()).toBe(expected);
  });

  it("keeps the markup's theme when storage fails", () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    light = true;
    expect(run).not.toThrow();
    expect(applied()).toBe("dark");
    spy.mockRestore();
  });
});
