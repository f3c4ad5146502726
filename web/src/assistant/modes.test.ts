import { describe, expect, it } from "vitest";
import { IDLE_AFTER_MS, LEAVE_MS, ModeMachine, shouldTuck } from "./modes";
import type { IdleFacts, Mode, ModeEnv } from "./modes";

/** An environment whose timers, frames and back-end answers the test drives by hand. */
function rig({ reduced = false, failing = false } = {}) {
  let now = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  let next = 1;
  const asked: Mode[] = [];
  const env: ModeEnv = {
    setTimeout: (fn, ms) => {
      timers.set(next, { at: now + ms, fn });
      return next++;
    },
    clearTimeout: (id) => void timers.delete(id),
    afterFrames: (_n, fn) => void queueMicrotask(fn),
    reducedMotion: () => reduced,
    callMode: (mode) => {
      asked.push(mode);
      return failing ? Promise.reject(new Error("no window")) : Promise.resolve(null);
    },
  };
  const entered: Mode[] = [];
  const machine = new ModeMachine(env, (m) => entered.push(m));
  const shown: string[] = [];
  machine.subscribe((v) => shown.push(v.leaving ? `${v.mode}…` : v.mode));
  const settle = async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  };
  const advance = async (ms: number) => {
    now += ms;
    for (const [id, t] of [...timers]) {
      if (t.at <= now) {
        timers.delete(id);
        t.fn();
      }
    }
    await settle();
  };
  return { machine, asked, shown, entered, advance, settle };
}

describe("assistant shapes", () => {
  it.each<[string, Mode[], number, string[]]>([
    ["pill to panel skips the leave", ["panel"], 0, ["panel"]],
    ["pill to dot plays the pill's leave first", ["dot"], LEAVE_MS.pill, ["pill…", "dot"]],
  ])("%s", async (_, modes, wait, expected) => {
    const r = rig();
    modes.forEach((m) => r.machine.request(m));
    await r.settle();
    await r.advance(wait);
    expect(r.shown).toEqual(expected);
    expect(r.asked).toEqual(modes);
  });

  it("waits the leave time of the shape it leaves, and not less", async () => {
    const r = rig();
    r.machine.request("panel");
    await r.settle();
    r.machine.request("dot");
    await r.advance(LEAVE_MS.panel - 1);
    expect(r.asked).toEqual(["panel"]);
    await r.advance(1);
    expect(r.asked).toEqual(["panel", "dot"]);
    expect(r.machine.view()).toEqual({ mode: "dot", leaving: false });
  });

  it("skips the leave under reduced motion", async () => {
    const r = rig({ reduced: true });
    r.machine.request("dot");
    await r.settle();
    expect(r.shown).toEqual(["dot"]);
  });

  it("lets only the last of quick changes reach the back end", async () => {
    const r = rig();
    r.machine.request("dot");
    await r.advance(50);
    r.machine.request("panel");
    await r.advance(LEAVE_MS.pill);
    expect(r.asked).toEqual(["panel"]);
    expect(r.machine.view().mode).toBe("panel");
  });

  it("ignores a change to the mode already asked for, and an external echo of it", async () => {
    const r = rig();
    r.machine.request("panel");
    r.machine.request("panel");
    r.machine.external("panel");
    await r.settle();
    expect(r.asked).toEqual(["panel"]);
    expect(r.shown).toEqual(["panel"]);
  });

  it("shows an external change at once, cancelling a pending one, without asking the back end", async () => {
    const r = rig();
    r.machine.request("dot");
    await r.advance(10);
    r.machine.external("panel");
    await r.advance(LEAVE_MS.pill);
    expect(r.asked).toEqual([]);
    expect(r.machine.view()).toEqual({ mode: "panel", leaving: false });
    r.machine.external("nonsense");
    expect(r.machine.view().mode).toBe("panel");
  });

  it("completes the change when the back end fails", async () => {
    const r = rig({ failing: true });
    r.machine.request("panel");
    await r.settle();
    expect(r.machine.view().mode).toBe("panel");
  });

  it("becomes a dot while recording, comes back after, and a click on the dot only opens the pill for a moment", async () => {
    const r = rig();
    r.machine.request("panel");
    await r.settle();
    r.machine.setRecording(true);
    await r.advance(LEAVE_MS.panel);
    expect(r.machine.view().mode).toBe("dot");
    r.machine.request("pill");
    await r.advance(LEAVE_MS.dot);
    expect(r.machine.view().mode).toBe("pill");
    await r.advance(LEAVE_MS.pill);
    expect(r.asked).toEqual(["panel", "dot", "pill", "dot"]);
    expect(r.machine.view().mode).toBe("dot");
    r.machine.setRecording(false);
    await r.advance(LEAVE_MS.dot);
    expect(r.machine.view().mode).toBe("panel");
    expect(r.entered).toEqual(["panel", "pill", "panel"]);
  });
});

describe("idle tuck-away", () => {
  const idle: IdleFacts = {
    mode: "pill",
    visible: true,
    busy: false,
    dragging: false,
    pointerInside: false,
    focused: false,
    lastActivity: 0,
    now: IDLE_AFTER_MS + 1,
  };
  it.each<[string, Partial<IdleFacts>, boolean]>([
    ["idle long enough", {}, true],
    ["exactly at the limit", { now: IDLE_AFTER_MS }, false],
    ["already a dot", { mode: "dot" }, false],
    ["hidden", { visible: false }, false],
    ["busy", { busy: true }, false],
    ["files dragged over", { dragging: true }, false],
    ["the pointer rests over it, however long", { pointerInside: true, now: 10 * IDLE_AFTER_MS }, false],
    ["focused", { focused: true }, false],
  ])("%s", (_, over, expected) => {
    expect(shouldTuck({ ...idle, ...over })).toBe(expected);
  });
});
