import { act } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setShellHost } from "../shared/shell";
import { createFakeHost } from "../shared/testing";
import type { FakeHost } from "../shared/testing";
import { PALETTE_QUIET_MS, Palette } from "./Palette";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: FakeHost;
let root: Root;
let box: HTMLDivElement;

const PROJECTS = [
  { path: "/m/a", meta: { id: "a", name: "Night Drive", client: "Nova", category: "Single" } },
  { path: "/m/b", meta: { id: "b", name: "Harbour", client: "Kite", category: "Score" } },
];

beforeEach(() => {
  vi.useFakeTimers();
  host = createFakeHost({ autoConfirm: true });
  // Projects answer at once; session searches wait for the test to answer them.
  host.answer = (cmd) => (cmd === "list_projects" ? PROJECTS : undefined);
  setShellHost(host);
  box = document.createElement("div");
  document.body.append(box);
  root = createRoot(box);
});

afterEach(() => {
  act(() => root.unmount());
  box.remove();
  setShellHost(null);
  vi.useRealTimers();
});

async function open(assistantOn = true) {
  await act(async () => {
    root.render(<Palette assistantOn={assistantOn} onClose={() => {}} onProject={() => {}} onSession={() => {}} onAction={() => {}} />);
  });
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
    await act(async () => latest.resolve([{ path: "/m/b/h.rpp", daw: "reaper", name: "harbour.rpp", modified: 0 }]));
    await act(async () => first.resolve([{ path: "/m/old.als", daw: "ableton", name: "old.als", modified: 0 }]));
    expect(rows()).toEqual(["ProjectHarbourKite", "RPRharbour.rppnever"]);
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
});
