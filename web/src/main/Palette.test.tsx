import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mountHarness, projectMeta, projectSummary, sessionRow } from "../shared/testing";
import type { FakeHost, Harness } from "../shared/testing";
import { rememberProjects } from "../library/projectList";
import { PALETTE_QUIET_MS, Palette } from "./Palette";

let page: Harness;
let host: FakeHost;

const PROJECTS = [
  projectSummary({ path: "/m/a", meta: projectMeta({ id: "a", name: "Night Drive", client: "Nova", category: "Single" }) }),
  projectSummary({ path: "/m/b", meta: projectMeta({ id: "b", name: "Harbour", client: "Kite", category: "Score" }) }),
];

beforeEach(() => {
  vi.useFakeTimers();
  // Projects answer at once; session searches wait for the test to answer them.
  page = mountHarness((cmd) => (cmd === "list_projects" ? PROJECTS : undefined));
  host = page.host;
});

afterEach(() => {
  page.unmount();
  vi.useRealTimers();
});

async function open(assistantOn = true, onClose: () => void = () => {}) {
  await page.render(
    <Palette assistantOn={assistantOn} onClose={onClose} onProject={() => {}} onSession={() => {}} onAction={() => {}} />,
    false,
  );
}

async function type(text: string) {
  const input = document.querySelector<HTMLInputElement>('input[type="search"]')!;
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  await act(async () => {
    setValue.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function wait(ms: number) {
  await act(async () => {
    vi.advanceTimersByTime(ms);
  });
}

const searches = () => host.calls.filter((c) => c.cmd === "search_sessions");
const rows = () => [...document.querySelectorAll('[role="option"]')].map((li) => li.textContent);

describe("command palette", () => {
  it("searches once for the final text after the quiet time", async () => {
    await open();
    expect(host.calls.filter((c) => c.cmd === "list_projects")).toHaveLength(1);
    await wait(PALETTE_QUIET_MS);
    expect(searches().map((c) => c.args)).toEqual([{ query: "", daw: null, limit: 8 }]);
    for (const text of ["n", "ni", "nig"]) {
      await type(text);
      await wait(PALETTE_QUIET_MS - 10);
    }
    expect(searches()).toHaveLength(1);
    await wait(10);
    expect(searches().map((c) => c.args.query)).toEqual(["", "nig"]);
  });

  it("shows only the answer to the latest query", async () => {
    await open();
    await wait(PALETTE_QUIET_MS);
    await type("ha");
    await wait(PALETTE_QUIET_MS);
    const [first, latest] = [searches()[0], searches()[1]];
    await act(async () => latest.resolve([sessionRow({ path: "/m/b/h.rpp", daw: "reaper", name: "harbour.rpp", modified: 0 })]));
    await act(async () => first.resolve([sessionRow({ path: "/m/old.als", daw: "ableton", name: "old.als", modified: 0 })]));
    expect(rows()).toEqual(["ProjectHarbourKite", "RPRharbour.rppnever"]);
  });

  it("answers from the library's last list while its own list loads", async () => {
    rememberProjects([
      projectSummary({ path: "/m/c", meta: projectMeta({ id: "c", name: "Harbour Lights", client: "Nova", category: "Single" }) }),
    ]);
    page.host.answer = () => undefined; // its own list never answers here
    try {
      await open(false);
      await type("harb");
      expect(rows()).toEqual(["ProjectHarbour LightsNova"]);
    } finally {
      rememberProjects(null);
    }
  });

  it("filters projects and actions by the query, and hides the assistant action when it is off", async () => {
    await open(false);
    expect(rows()).toEqual([
      "ProjectNight DriveNova",
      "ProjectHarbourKite",
      "ActionNew project",
      "ActionRescan all folders",
      "ActionSettings",
    ]);
    await type("  NOVA ");
    expect(rows()).toEqual(["ProjectNight DriveNova"]);
    await type("zzz");
    expect(document.body.textContent).toContain("Nothing found.");
  });

  it("is a combobox over its results: the field owns the list and names the highlighted row", async () => {
    await open(false);
    const input = document.querySelector<HTMLInputElement>('input[type="search"]')!;
    const combobox = input.closest('[role="combobox"]')!;
    const list = document.querySelector('[role="listbox"]')!;
    expect(combobox.getAttribute("aria-expanded")).toBe("true");
    expect(combobox.getAttribute("aria-owns")).toBe(list.id);
    expect(input.getAttribute("aria-controls")).toBe(list.id);
    const options = () => [...document.querySelectorAll('[role="option"]')];
    expect(input.getAttribute("aria-activedescendant")).toBe(options()[0].id);
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true }));
    });
    expect(input.getAttribute("aria-activedescendant")).toBe(options()[1].id);
    expect(options()[1].getAttribute("aria-selected")).toBe("true");

    await type("zzz");
    expect(combobox.getAttribute("aria-expanded")).toBe("false");
    expect(input.hasAttribute("aria-activedescendant")).toBe(false);
  });

  it("closes on Escape", async () => {
    const onClose = vi.fn();
    await open(true, onClose);
    const input = document.querySelector<HTMLInputElement>('input[type="search"]')!;
    expect(document.activeElement).toBe(input);
    await act(async () => {
      input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
