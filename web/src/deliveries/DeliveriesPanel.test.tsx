import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ToastProvider } from "../shared";
import { flush, mountHarness } from "../shared/testing";
import type { Harness } from "../shared/testing";
import type { DeliverSpec, DeliverySources } from "../shared/types";
import { DeliveriesPanel } from "./DeliveriesPanel";
import { NEW_ITEM } from "./rules";

let page: Harness;
let mp3: boolean;

const spec = (id: string, name: string, items: Partial<DeliverSpec["items"][number]>[]): DeliverSpec => ({
  id, name, description: "", items: items.map((i) => ({ ...NEW_ITEM, ...i })), naming: "", stemNaming: "", zip: false, builtin: true,
});
const SPECS = [spec("mixes", "Mixes", [{ appliesTo: "mix" }]), spec("stems", "Stems only", [{ appliesTo: "stems" }]), spec("mp3", "Review", [{ format: "mp3" }])];
const SOURCES: DeliverySources = {
  bouncesDir: "/p/Bounces",
  deliverablesDir: "/p/Deliverables",
  units: [
    {
      number: "01", name: "Intro", folder: "01 Intro",
      found: [
        { path: "/p/Bounces/Intro.wav", name: "Intro.wav", modified: 10, kind: "mix", stem: null, sampleRate: 48000, channels: 2, bits: 24, seconds: 3 },
        { path: "/p/Bounces/Stems/Intro - Bass.wav", name: "Intro - Bass.wav", modified: 10, kind: "stem", stem: "Bass", sampleRate: 48000, channels: 2, bits: 24, seconds: 3 },
      ],
    },
  ],
};

beforeEach(() => {
  mp3 = true;
  page = mountHarness((cmd) => {
    switch (cmd) {
      case "deliveries_list":
        return [];
      case "deliver_specs":
        return SPECS;
      case "deliver_info":
        return { mp3, lame: null };
      case "deliver_sources":
        return SOURCES;
      case "live_context":
        return { reaper: null, protools: null, running: [], connected: [], active: null, notes: [] };
      case "deliver_run":
        return undefined; // stays pending: the test answers it
      default:
        return null;
    }
  });
});

afterEach(() => {
  page.unmount();
  document.body.innerHTML = "";
});

async function click(el: Element | null | undefined) {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
}
const byText = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text);
const open = async () => {
  await page.render(<ToastProvider><DeliveriesPanel projectId="p1" projectPath="/p" unitLabel="Song" /></ToastProvider>);
  await click(byText("New delivery"));
};
const choose = (name: string) => click(document.querySelector(`[role="radio"][aria-label="${name}"]`));
const mixSelect = () => document.querySelector('select[aria-label="Mix for Intro"]');
const stemsBox = () => document.querySelector(".dl-unit input[type=checkbox]");

describe("delivery builder", () => {
  it("shows mix selectors and stems boxes as the chosen spec needs them", async () => {
    await open();
    expect([!!mixSelect(), !!stemsBox()]).toEqual([true, false]);
    await choose("Stems only");
    expect([!!mixSelect(), !!stemsBox()]).toEqual([false, true]);
    expect(document.querySelector(".dl-footer-line")?.textContent).toBe("1 bounce → about 1 file, plus a delivery sheet, into Deliverables.");
    await choose("Mixes");
    expect([!!mixSelect(), !!stemsBox()]).toEqual([true, false]);
  });

  it("warns about a spec with MP3 files only when the encoder is missing", async () => {
    mp3 = false;
    await open();
    await choose("Mixes");
    expect(document.querySelector(".warn-box")).toBeNull();
    await choose("Review");
    expect(document.querySelector(".warn-box")?.textContent).toContain("The MP3 encoder (LAME) isn't installed");
  });

  it("follows the run's progress and stops it", async () => {
    await open();
    await choose("Mixes");
    await click(byText("Make delivery"));
    const run = page.host.calls.find((c) => c.cmd === "deliver_run")!;
    expect(run.args).toEqual({ projectId: "p1", specId: "mixes", sources: [{ path: "/p/Bounces/Intro.wav", kind: "mix", title: "Intro", number: "01", stem: null }] });
    expect(document.querySelector(".dl-progress")?.textContent).toContain("Making file 1 of …");
    await page.emit("deliver-progress", { done: 1, total: 4, current: "02 Intro.wav" });
    expect(document.querySelector(".dl-progress")?.textContent).toContain("Making file 2 of 4");
    expect(document.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow")).toBe("25");
    await click(byText("Stop"));
    expect(page.host.calls.some((c) => c.cmd === "deliver_cancel")).toBe(true);
    await act(async () => {
      run.reject("Stopped");
      await flush();
    });
    expect(document.querySelector(".toast.bad")?.textContent).toBe("Stopped");
    expect(byText("Make delivery")).toBeDefined();
  });
});
