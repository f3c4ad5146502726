import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { flush, inboxItem, mountHarness } from "../shared/testing";
import type { FakeHost, Harness } from "../shared/testing";
import { Frame } from "./Frame";

let page: Harness;
let host: FakeHost;
let settings: Record<string, string>;
let inbox: unknown[];

beforeEach(() => {
  settings = { onboarded: "true" };
  inbox = [];
  page = mountHarness((cmd) => {
    switch (cmd) {
      case "get_settings":
        return settings;
      case "inbox_items":
        return inbox;
      case "organize_candidates":
        return { candidates: [], organized: 0, loose: 0 };
      case "get_assistant_behaviour":
        return "auto";
      case "get_assistant_shortcut":
        return "Control+Alt+Space";
      case "list_projects":
      case "daw_templates_list":
      case "detect_installed_daws":
        return [];
      default:
        return null;
    }
  });
  host = page.host;
});

afterEach(() => {
  page.unmount();
  document.body.innerHTML = "";
});

const start = () => page.render(<Frame />);
const emit = (event: string, payload?: unknown) => page.emit(event, payload);

async function press(key: string) {
  await act(async () => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey: true, cancelable: true }));
    await flush();
  });
}

const button = (label: string) => document.querySelector(`[aria-label="${label}"]`);
const view = () => document.querySelector("section.page")?.getAttribute("data-view");
const ASSISTANT = "Minimize Tolvane and show the floating assistant";

describe("main window frame", () => {
  it("shows 99+ on the inbox badge above 99 while the label keeps the number", async () => {
    inbox = Array.from({ length: 100 }, (_, i) => inboxItem({ path: `/in/${i}.wav` }));
    await start();
    const inboxButton = button("Inbox, 100 new files");
    expect(inboxButton?.querySelector(".badge")?.textContent).toBe("99+");
  });

  it("hides the assistant button and palette action while the behaviour is off", async () => {
    await start();
    expect(button(ASSISTANT)).not.toBeNull();
    await emit("assistant-behaviour", "off");
    expect(button(ASSISTANT)).toBeNull();
    await press("k");
    expect(document.body.textContent).not.toContain("Show floating assistant");
    expect(document.body.textContent).toContain("Rescan all folders");
    await emit("assistant-behaviour", "shortcut");
    expect(button(ASSISTANT)).not.toBeNull();
    expect(document.body.textContent).toContain("Show floating assistant");
  });

  it("opens the routes that navigate names and ignores the rest", async () => {
    await start();
    expect(view()).toBe("library");
    await emit("navigate", "inbox");
    expect(view()).toBe("inbox");
    await emit("navigate", "deliveries");
    expect(view()).toBe("inbox");
    await emit("navigate", "project:p1");
    expect(view()).toBe("project");
    expect(host.calls.filter((c) => c.cmd === "get_project").at(-1)?.args).toEqual({ id: "p1" });
  });

  it("shows the scan banner or the organized toast, and neither while the setup wizard is open", async () => {
    settings = {};
    await start();
    expect(document.querySelector('[aria-label="Set up Tolvane"]')).not.toBeNull();
    await emit("root-scanned", { path: "/music", kind: "library", loose: 3 });
    expect(document.querySelector(".scan-banner")).toBeNull();
    expect(document.querySelector(".toast")).toBeNull();

    settings = { onboarded: "true" };
    await start();
    await emit("root-scanned", { path: "/music", kind: "library", loose: 0 });
    expect(document.querySelector(".toast")?.textContent).toBe("Folder added. Everything in it is already organized.");
    await emit("root-scanned", { path: "/music", kind: "library", loose: 1 });
    expect(document.querySelector(".scan-banner p")?.textContent).toBe(
      "Found 1 session group in that folder that aren't projects yet. Review how to organize them? Nothing changes until you confirm.",
    );
    await emit("root-scanned", { path: "/beats", kind: "library", loose: 4 });
    expect(document.querySelector(".scan-banner p")?.textContent).toContain("Found 4 session groups");
  });

  it("keeps the window's keys from acting under the setup wizard", async () => {
    settings = {};
    await start();
    const wizard = () => document.querySelector('[aria-label="Set up Tolvane"]');
    expect(wizard()).not.toBeNull();
    for (const key of ["k", "n", ","]) await press(key);
    expect(document.querySelector('[role="dialog"][aria-label="Search"]')).toBeNull();
    expect(document.querySelector('[role="dialog"][aria-label="New project"]')).toBeNull();
    expect(view()).toBe("library");
    // The wizard keeps the keyboard: its first control has the focus.
    expect(wizard()!.contains(document.activeElement)).toBe(true);
    expect(document.activeElement).toBe(wizard()!.querySelector("button"));

    const skip = [...wizard()!.querySelectorAll("button")].find((b) => b.textContent?.includes("Skip setup"));
    await act(async () => {
      skip!.click();
      await flush();
    });
    expect(wizard()).toBeNull();
    await press("k");
    expect(document.querySelector('[role="dialog"][aria-label="Search"]')).not.toBeNull();
  });

  it("runs the keys of its table: the palette, a new project and settings", async () => {
    await start();
    await press(",");
    expect(view()).toBe("settings");
    await press("n");
    expect(document.querySelector('[role="dialog"][aria-label="New project"]')).not.toBeNull();
    expect(button("Settings")?.getAttribute("data-tip")).toContain("(Ctrl+,)");
    expect(button("Search")?.getAttribute("data-tip")).toContain("(Ctrl+K)");
  });
});
