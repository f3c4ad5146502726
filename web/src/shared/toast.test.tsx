import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { TOAST_MS, ToastProvider, useToast } from "./hooks";
import { mountHarness } from "./testing";
import type { Harness } from "./testing";

let page: Harness;
afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

let toast: ReturnType<typeof useToast> = () => {};
function Sender() {
  toast = useToast();
  return null;
}

describe("toasts", () => {
  it("go after their time, and none of their timers outlives the provider", async () => {
    page = mountHarness();
    await page.render(
      <ToastProvider>
        <Sender />
      </ToastProvider>,
    );
    vi.useFakeTimers();
    act(() => toast("Saved"));
    act(() => toast("Disk full", true));
    expect(page.box.textContent).toBe("SavedDisk full");
    act(() => vi.advanceTimersByTime(TOAST_MS));
    expect(page.box.textContent).toBe("Disk full");
    act(() => toast("Again"));
    expect(vi.getTimerCount()).toBe(2);
    page.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
