import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setShellHost } from "../shared/shell";
import { createFakeHost, flush } from "../shared/testing";
import type { FakeHost } from "../shared/testing";
import { Assistant } from "./AssistantPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: FakeHost;
let root: Root;
let box: HTMLDivElement;

beforeEach(() => {
  host = createFakeHost({ autoConfirm: true });
  host.answer = (cmd) => {
    if (cmd === "get_settings") return {};
    if (cmd === "live_context") {
      return { reaper: null, protools: null, running: [], connected: [], notes: [], active: null };
    }
    return null;
  };
  setShellHost(host);
  box = document.createElement("div");
  document.body.append(box);
  root = createRoot(box);
});

afterEach(() => {
  act(() => root.unmount());
  box.remove();
  setShellHost(null);
});

async function emit(event: string, payload?: unknown) {
  await act(async () => {
    host.emit(event, payload);
    await flush();
  });
}

describe("assistant page", () => {
  it("shows nothing while hidden, fetches again when shown, and leaves moving the window to the back end", async () => {
    await act(async () => {
      root.render(<Assistant />);
      await flush();
    });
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
