import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { ToastProvider } from "../shared";
import { dawTemplate, flush, mountHarness } from "../shared/testing";
import type { Harness } from "../shared/testing";
import type { DawTemplate } from "../shared/types";
import { TemplatesView } from "./TemplatesView";
import { blankSpec } from "./rules";

let page: Harness;
let list: DawTemplate[];
let failing: string | null;

const reaper = (id: string, name: string, isDefault = false): DawTemplate =>
  dawTemplate({ id, daw: "reaper", name, file: `${name}.rpp`, path: `/t/${id}.rpp`, isDefault, reaper: blankSpec() });

beforeEach(() => {
  failing = null;
  list = [reaper("r1", "Band", true), dawTemplate({ id: "a1", daw: "ableton", name: "Live set", file: "Live set.als", path: "/t/a1.als", isDefault: true })];
  page = mountHarness((cmd, args) => {
    if (cmd === failing) throw new Error("database is locked");
    switch (cmd) {
      case "daw_templates_list":
        return list;
      case "reaper_presets":
        return [["Podcast", { ...blankSpec(), tracks: [{ name: "Host", color: "", child: false }] }]];
      case "daw_template_create_reaper": {
        const made = { ...reaper("r2", args.name as string), reaper: args.spec };
        list = [...list, made as DawTemplate];
        return made;
      }
      case "daw_template_update_reaper":
        return { ...list.find((t) => t.id === args.id), name: args.name, reaper: args.spec };
      case "daw_template_delete":
        list = list.filter((t) => t.id !== args.id);
        return null;
      case "live_context":
        return { reaper: null, protools: null, running: [], connected: [], active: null, notes: [] };
      default:
        return null;
    }
  });
});

afterEach(() => {
  page.unmount();
  document.body.innerHTML = "";
});

const show = () => page.render(<ToastProvider><TemplatesView /></ToastProvider>);
const button = (text: string, root: ParentNode = document) => [...root.querySelectorAll("button")].find((b) => b.textContent?.trim() === text || b.getAttribute("aria-label") === text)!;
const editor = () => document.querySelector(".tp-editor")!;
const calls = (cmd: string) => page.host.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
async function click(el: Element) {
  await act(async () => {
    (el as HTMLElement).click();
    await flush();
  });
}

describe("templates view", () => {
  it("edits a REAPER template's tracks and saves the spec", async () => {
    await show();
    expect(editor().getAttribute("aria-label")).toBe("Template Band");
    expect(button("Save", editor()).disabled).toBe(true);
    expect(button("Toggle folder", editor()).disabled).toBe(true);
    await click(button("Add track", editor()));
    const toggles = [...editor().querySelectorAll('button[aria-label="Toggle folder"]')] as HTMLButtonElement[];
    await click(toggles[1]);
    await click(button("Save", editor()));
    expect(calls("daw_template_update_reaper")).toEqual([
      { id: "r1", name: "Band", spec: { ...blankSpec(), tracks: [{ name: "Track 1", color: "", child: false }, { name: "Track 2", color: "", child: true }] } },
    ]);
    expect(document.querySelector(".toast")?.textContent).toBe("Template saved");
  });

  it("shows a session template as a file and only renames it", async () => {
    await show();
    await click([...document.querySelectorAll(".tp-item")].find((b) => b.textContent?.includes("Live set"))!);
    expect(editor().textContent).toContain("This template is a Ableton Live session.");
    expect(editor().querySelector(".tp-tracks")).toBeNull();
    const name = editor().querySelector("input") as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(name, "Live set 2");
      name.dispatchEvent(new Event("input", { bubbles: true }));
      await flush();
    });
    await click(button("Save", editor()));
    expect(calls("daw_template_rename")).toEqual([{ id: "a1", name: "Live set 2" }]);
    expect(calls("daw_template_update_reaper")).toEqual([]);
  });

  it("makes a blank template and selects it; deleting the last leaves the empty state", async () => {
    await show();
    await click(button("New template"));
    await click(button("RPRBlank REAPER template"));
    expect(calls("daw_template_create_reaper")).toEqual([{ name: "New REAPER template", spec: blankSpec() }]);
    expect(editor().getAttribute("aria-label")).toBe("Template New REAPER template");
    list = [];
    await click(button("Delete", editor()));
    expect(document.querySelector(".tp-editor")).toBeNull();
    expect(document.body.textContent).toContain("No templates yet");
  });

  it.each(["daw_templates_list", "reaper_presets"])("shows a failed %s as a bad toast and leaves the loading state", async (cmd) => {
    failing = cmd;
    await show();
    expect(document.querySelector(".toast.bad")?.textContent).toBe("database is locked");
    expect(document.querySelector('[aria-label="Loading templates"]')).toBeNull();
  });
});
