import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setShellHost } from "../shared/shell";
import { createFakeHost, flush } from "../shared/testing";
import type { FakeHost } from "../shared/testing";
import { Frame } from "./Frame";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: FakeHost;
let root: Root;
let box: HTMLDivElement;
let settings: Record<string, string>;
let inbox: unknown[];

beforeEach(() => {
  settings = { onboarded: "true" };
  inbox = [];
  host = createFakeHost({ autoConfirm: true });
  host.answer = (cmd) => {
    switch (cmd) {
      case "get_settings":
        return settings;
      case "inbox_items":
        return inbox;
      case "organize_candidates":
        return { candidates: [] };
      case "get_assistant_behaviour":
        return "auto";
      case "get_assistant_shortcut":
        return "Control+Alt+Space";
      case "list_projects":
        return [];
      default:
        return null;
    }
  };
  setShellHost(host);
  box = document.createElement("div");
  document.body.append(box);
  root = createRoot(box);
});

afterEach(() => {
  act(() => root.unmount());
  box.remove();
  document.body.innerHTML = "";
  setShellHost(null);
});

async function start() {
  await act(async () => {
    root.render(<Frame />);
    await flush();
  });
}

async function emit(event: string, payload?: unknown) {
  await act(async () => {
    host.emit(event, payload);
    await flush();
  });
}

const button = (label: string) => document.querySelector(`[aria-label="${label}"]`);
const view = () => document.querySelector("section.page")?.getAttribute("data-view");
const ASSISTANT = "Minimize Tolvane and show the floating assistant";

describe("main window frame", () => {
  it("shows 99+ on the inbox badge above 99 while the label keeps the number", async () => {
    inbox = Array.from({ length: 100 }, (_, i) => ({ path: `/in/${i}.wav`, name: `${i}.wav` }));
    await start();
    const inboxButton = button("Inbox, 100 new files");
    expect(inboxButton?.querySelector(".badge")?.textContent).toBe("99+");
  });

  it("hides the assistant button and palette action while the behaviour is off", async () => {
    await start();
    expect(button(ASSISTANT)).not.toBeNull();
    await emit("assistant-behaviour", "off");
    expect(button(ASSISTANT)).toBeNull();
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true }));
      await flush();
    });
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

    act(() => root.unmount());
    root = createRoot(box);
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
});
