import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Dialog } from "./hooks";
import { mountHarness } from "./testing";
import type { Harness } from "./testing";

let page: Harness;
let outside: HTMLButtonElement;

beforeEach(() => {
  page = mountHarness(() => null);
  outside = document.createElement("button");
  outside.textContent = "Opener";
  document.body.append(outside);
  outside.focus();
});

afterEach(() => {
  page.unmount();
  outside.remove();
});

function key(target: Element, name: string, shiftKey = false) {
  const event = new KeyboardEvent("keydown", { key: name, shiftKey, bubbles: true, cancelable: true });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

const focused = () => (document.activeElement as HTMLElement | null)?.textContent || document.activeElement?.tagName;

describe("modal dialog", () => {
  it("takes the focus, keeps Tab inside, closes on Escape and gives the focus back", async () => {
    const onClose = vi.fn();
    await page.render(
      <Dialog label="Rename" onClose={onClose}>
        <button>One</button>
        <input aria-label="Name" />
        <button disabled>Off</button>
        <button>Two</button>
      </Dialog>,
    );
    expect(focused()).toBe("One");

    const two = [...document.querySelectorAll("button")].find((b) => b.textContent === "Two")!;
    two.focus();
    expect(key(two, "Tab").defaultPrevented).toBe(true);
    expect(focused()).toBe("One");
    key(document.activeElement!, "Tab", true);
    expect(focused()).toBe("Two");
    // In the middle, Tab is left to the browser.
    const name = document.querySelector("input")!;
    name.focus();
    expect(key(name, "Tab").defaultPrevented).toBe(false);

    key(name, "Escape");
    expect(onClose).toHaveBeenCalledTimes(1);
    page.unmount();
    expect(document.activeElement).toBe(outside);
  });

  it("leaves the focus where a control of its own put it", async () => {
    await page.render(
      <Dialog label="Search" onClose={() => {}}>
        <button>First</button>
        <input autoFocus aria-label="Query" />
      </Dialog>,
    );
    expect(document.activeElement).toBe(document.querySelector("input"));
  });
});
