import { afterEach, describe, expect, it, vi } from "vitest";
import { quietly } from "./errors";
import { useAssistantBehaviour, useLiveStatus } from "./hooks";
import { liveState, mountHarness, protoolsLive } from "./testing";
import type { Harness } from "./testing";

let page: Harness;
afterEach(() => page.unmount());

let shown: unknown;
function Behaviour() {
  shown = useAssistantBehaviour();
  return null;
}
function Live() {
  shown = useLiveStatus();
  return null;
}

describe("values loaded from the back end and followed by their event", () => {
  it("takes the answer, then each announcement", async () => {
    page = mountHarness((cmd) => (cmd === "get_assistant_behaviour" ? "shortcut" : null));
    await page.render(<Behaviour />);
    expect(shown).toBe("shortcut");
    await page.emit("assistant-behaviour", "off");
    expect(shown).toBe("off");
    await page.emit("assistant-behaviour", 3); // not a behaviour: ignored
    expect(shown).toBe("off");
  });

  it("keeps an announcement that came before the answer", async () => {
    page = mountHarness(() => undefined); // every call waits for the test
    await page.render(<Behaviour />);
    expect(shown).toBe("auto");
    await page.emit("assistant-behaviour", "off");
    const load = page.host.calls.find((c) => c.cmd === "get_assistant_behaviour")!;
    load.resolve("shortcut");
    await page.emit("assistant-mode", "pill"); // lets the answer arrive
    expect(shown).toBe("off");
  });

  it("maps the live context and keeps the empty status when the load fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    page = mountHarness(() => {
      throw "no live status";
    });
    await page.render(<Live />);
    expect(shown).toEqual({ reaper: null, protools: null, running: [], connected: [] });
    expect(warn).toHaveBeenCalledWith('tolvane: loading what "live-changed" announces: no live status');
    const status = liveState({ protools: protoolsLive({ recording: true }), running: ["reaper"] });
    await page.emit("live-changed", status);
    expect(shown).toEqual(status);
    warn.mockRestore();
  });
});

describe("quietly", () => {
  it("names what failed on the console in development", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    quietly("counting the inbox")(new Error("offline"));
    expect(warn).toHaveBeenCalledWith("tolvane: counting the inbox: offline");
    warn.mockRestore();
  });
});
