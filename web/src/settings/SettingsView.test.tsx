import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ToastProvider } from "../shared";
import { flush, mountHarness } from "../shared/testing";
import type { Harness } from "../shared/testing";
import type { ConnectionInfo } from "../shared/types";
import { SettingsView } from "./SettingsView";

let page: Harness;
let behaviour: string;
let connections: ConnectionInfo[] | Error;
let targets: string[];

beforeEach(() => {
  behaviour = "auto";
  targets = ["/drive/a", "/drive/b"];
  connections = [
    { daw: "ardour", running: true, enabled: true, connected: null, error: null, userLibrary: null, installed: null, port: null, python: null },
  ];
  page = mountHarness((cmd, args) => {
    switch (cmd) {
      case "app_info":
        return { version: "1.2.3", platform: "linux", dataDir: "/data", assistantShortcut: "Control+Alt+Space" };
      case "list_roots":
      case "daw_catalog":
        return [];
      case "get_settings":
        return {};
      case "journal_list":
        return [
          { id: "b1", label: "Organize 2 items", createdAt: "2026-03-01T10:00:00Z", ops: 4, undone: true },
          { id: "b2", label: "Filed 1 file", createdAt: "2026-03-02T10:00:00Z", ops: 1, undone: false },
        ];
      case "reaper_bridge_info":
        return { installed: false, connected: false, resourceDir: "/r", resourceDirExists: false, status: null };
      case "protools_info":
        return { running: false, connected: false, enabled: true, error: null, session: null };
      case "connections_info":
        if (connections instanceof Error) throw connections;
        return connections;
      case "backup_get_targets":
        return targets;
      case "get_assistant_behaviour":
        return behaviour;
      case "get_assistant_shortcut":
        return "Control+Alt+Space";
      case "live_context":
        return { reaper: null, protools: null, running: [], connected: [], active: null, notes: [] };
      case "set_assistant_shortcut":
        return args.shortcut ?? "Control+Alt+Space";
      default:
        return null;
    }
  });
  page.host.openDialog = async () => "/drive/a";
});

afterEach(() => {
  page.unmount();
  document.body.innerHTML = "";
});

const show = () => page.render(<ToastProvider><SettingsView onWizard={() => {}} /></ToastProvider>);
const region = (name: string) => document.querySelector(`section[aria-label="${name}"]`)!;
const buttonIn = (root: Element, text: string) => [...root.querySelectorAll("button")].find((b) => b.textContent === text)!;
const toasts = () => [...document.querySelectorAll(".toast")].map((t) => [t.textContent, t.classList.contains("bad")]);
const calls = (cmd: string) => page.host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

async function click(el: Element) {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
}

async function type(input: HTMLInputElement, value: string) {
  await act(async () => {
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
    await flush();
  });
}

async function key(init: KeyboardEventInit) {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init }));
    await flush();
  });
}

describe("settings view", () => {
  it.each([
    ["0", null],
    ["65536", null],
    ["38a", null],
    ["4000", "4000"],
  ])("refuses the Ardour port %j unless it is a port", async (text, stored) => {
    await show();
    const ardour = document.querySelector('[role="group"][aria-label="Ardour / Mixbus"]')!;
    await type(ardour.querySelector("input.port") as HTMLInputElement, text);
    await click(buttonIn(ardour, "Save port"));
    const writes = calls("set_setting").filter((a) => a.key === "ardour.oscPort");
    if (stored === null) {
      expect(writes).toEqual([]);
      expect(toasts()).toContainEqual(["That isn't a port number", true]);
    } else {
      expect(writes).toEqual([{ key: "ardour.oscPort", value: stored }]);
      expect(toasts()).toContainEqual(["Saved", false]);
    }
  });

  it("shows why the other connections could not be read", async () => {
    connections = new Error("database is locked");
    await show();
    expect(region("Other live connections").querySelector(".set-error")?.textContent).toBe("database is locked");
  });

  it("listens for a shortcut: held modifiers, Escape cancels, Control+Escape is sent", async () => {
    await show();
    const assistant = region("Floating assistant");
    const cap = () => assistant.querySelector(".keycap")!.textContent;
    await click(buttonIn(assistant, "Change shortcut"));
    expect(cap()).toBe("Press the new keys…");
    await key({ key: "Control", code: "ControlLeft", ctrlKey: true });
    await key({ key: "Alt", code: "AltLeft", ctrlKey: true, altKey: true });
    expect(cap()).toBe("Ctrl + Alt + …");
    await key({ key: "Escape", code: "Escape" });
    expect(cap()).toBe("Ctrl + Alt + Space");
    expect(calls("set_assistant_shortcut")).toEqual([]);
    await click(buttonIn(assistant, "Change shortcut"));
    await key({ key: "Escape", code: "Escape", ctrlKey: true });
    expect(calls("set_assistant_shortcut")).toEqual([{ shortcut: "Control+Escape" }]);
    expect(toasts()).toContainEqual(["Shortcut is now Ctrl + Escape", false]);
  });

  it("disables the shortcut while the assistant is off and says the keys are left free", async () => {
    behaviour = "off";
    await show();
    const assistant = region("Floating assistant");
    expect(buttonIn(assistant, "Change shortcut").disabled).toBe(true);
    expect(assistant.textContent).toContain("Never shows, and Ctrl + Alt + Space is left free for other apps.");
  });

  it("moves a backup target added again to the end, and offers Undo only for runs not undone", async () => {
    await show();
    await click(buttonIn(region("Backups"), "Add backup destination"));
    expect(calls("backup_set_targets")).toEqual([{ targets: ["/drive/b", "/drive/a"] }]);
    const rows = [...region("Changes made by Tolvane").querySelectorAll("li")];
    expect(rows[0].textContent).toContain("Undone");
    expect(rows[0].querySelector("button")).toBeNull();
    expect(rows[1].querySelector("button")?.textContent).toBe("Undo");
  });
});
