import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setShellHost } from "./shell";
import { subscribe } from "./subscribe";
import { createFakeHost, flush, liveState } from "./testing";
import type { FakeHost } from "./testing";

let host: FakeHost;
beforeEach(() => {
  host = createFakeHost();
  setShellHost(host);
});
afterEach(() => setShellHost(null));

describe("subscribe", () => {
  it("hands the payload to the handler until the subscription ends", async () => {
    const got: unknown[] = [];
    const off = subscribe("navigate", (p) => got.push(p));
    host.confirmAll();
    await flush();
    host.emit("navigate", "library");
    off();
    host.emit("navigate", "settings");
    expect(got).toEqual(["library"]);
    expect(host.listenerCount("navigate")).toBe(0);
  });

  it("removes a registration that is confirmed after the subscription ended", async () => {
    const got: unknown[] = [];
    const off = subscribe("index-changed", (p) => got.push(p));
    expect(host.listenerCount("index-changed")).toBe(1);
    off(); // the view closed before the host confirmed
    host.emit("index-changed", 1); // never reaches an ended subscription
    host.confirmAll();
    await flush();
    expect(host.listenerCount()).toBe(0);
    host.emit("index-changed", 2);
    expect(got).toEqual([]);
  });

  it("ends once, however often it is called", async () => {
    // @ts-expect-error a name outside the event map is refused
    const off = subscribe("x", () => {});
    host.confirmAll();
    await flush();
    off();
    off();
    expect(host.listenerCount()).toBe(0);
  });

  it("keeps separate subscriptions apart", async () => {
    const a: unknown[] = [];
    const b: unknown[] = [];
    const offA = subscribe("live-changed", (p) => a.push(p));
    subscribe("live-changed", (p) => b.push(p));
    host.confirmAll();
    await flush();
    offA();
    host.emit("live-changed", liveState());
    expect(a).toEqual([]);
    expect(b).toEqual([liveState()]);
  });
});
