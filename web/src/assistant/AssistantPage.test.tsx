import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { mountHarness } from "../shared/testing";
import type { FakeHost, Harness } from "../shared/testing";
import { Assistant } from "./AssistantPage";

let page: Harness;
let host: FakeHost;
let box: HTMLDivElement;

beforeEach(() => {
  page = mountHarness((cmd) => {
    if (cmd === "get_settings") return {};
    if (cmd === "live_context") {
      return { reaper: null, protools: null, running: [], connected: [], notes: [], active: null };
    }
    return null;
  });
  host = page.host;
  box = page.box;
});

afterEach(() => page.unmount());

const emit = (event: string, payload?: unknown) => page.emit(event, payload);

describe("assistant page", () => {
  it("shows nothing while hidden, fetches again when shown, and leaves moving the window to the back end", async () => {
    await page.render(<Assistant />);
    expect(box.querySelector(".as-name")?.textContent).toBe("No session yet");
    // The back end sizes and places the window for each shape; nothing on the page drags it.
    expect(box.querySelector("[data-drag-region]")).toBeNull();

    await emit("assistant-visible", false);
    expect(box.innerHTML).toBe("");
    const asked = host.calls.filter((c) => c.cmd === "live_context").length;
    await emit("assistant-visible", true);
    expect(box.querySelector(".as-pill")).not.toBeNull();
    expect(host.calls.filter((c) => c.cmd === "live_context").length).toBe(asked + 1);
  });
});
