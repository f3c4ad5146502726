// What the page does with a value from the back end that is not of the shape
// its type declares: the call fails at once with a message naming the command
// and the field, and a bad event never reaches a view.
import { afterEach, describe, expect, it, vi } from "vitest";
import { coreApi } from "./api";
import { useLiveStatus } from "./hooks";
import { liveState, mountHarness, protoolsLive } from "./testing";
import type { Harness } from "./testing";

let page: Harness;
afterEach(() => page?.unmount());

const context = { reaper: null, protools: null, running: [], connected: [], active: null, notes: [] };

describe("answers decoded at the boundary", () => {
  it.each<[string, string, () => Promise<unknown>, unknown, RegExp]>([
    ["a live context without its list of running DAWs", "live_context", () => coreApi.liveContext(), { ...context, running: undefined }, /"live_context"[\s\S]*running/],
    [
      "a live context whose Pro Tools part lacks its path",
      "live_context",
      () => coreApi.liveContext(),
      { ...context, protools: { name: "Film", playing: false, recording: true, sampleRate: 48000 } },
      /"live_context"[\s\S]*protools\.path/,
    ],
    ["an unknown source of the active session", "live_context", () => coreApi.liveContext(), { ...context, active: { source: "psychic" } }, /active\.source/],
    ["a root of an unknown kind", "list_roots", () => coreApi.listRoots(), [{ id: 1, path: "/m", kind: "cloud" }], /"list_roots"[\s\S]*\[0\]\.kind/],
    ["a setting that is not text", "get_settings", () => coreApi.getSettings(), { "backup.auto": false }, /"get_settings"/],
  ])("rejects %s with a message naming the field", async (_name, cmd, run, answer, message) => {
    page = mountHarness((c) => (c === cmd ? answer : null));
    const failure = await run().then(
      () => null,
      (err: unknown) => err,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toMatch(/^The program sent its answer to /);
    expect((failure as Error).message).toMatch(message);
  });

  it("hands a well-formed answer through as it came", async () => {
    const answer = { ...context, protools: protoolsLive({ name: "Film", path: "/f/Film.ptx" }), running: ["protools"] };
    page = mountHarness(() => answer);
    await expect(coreApi.liveContext()).resolves.toEqual(answer);
  });
});

describe("events decoded at the boundary", () => {
  let shown: unknown;
  function Live() {
    shown = useLiveStatus();
    return null;
  }

  it("keeps the last good live status when a malformed one arrives, and says why in development", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    page = mountHarness((cmd) => (cmd === "live_context" ? context : null));
    await page.render(<Live />);
    const good = liveState({ protools: protoolsLive({ recording: true }), running: ["protools"] });
    await page.emit("live-changed", good);
    await page.emit("live-changed", { ...good, protools: { recording: "yes" } });
    expect(shown).toEqual(good);
    expect(warn).toHaveBeenCalledWith(expect.stringMatching(/reading a "live-changed" event: [\s\S]*protools/));
    warn.mockRestore();
  });
});
