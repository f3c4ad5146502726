import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { dawTemplate, flush, mountHarness, projectMeta, projectSummary, projectTemplate } from "../shared/testing";
import type { Harness } from "../shared/testing";
import { NewProjectDialog } from "./NewProjectDialog";

let page: Harness;
let roots: unknown[];
let created: string[];
let closed: number;
let createFails: boolean;

beforeEach(() => {
  roots = [{ id: 1, path: "/lib", kind: "library" }];
  created = [];
  closed = 0;
  createFails = false;
  page = mountHarness((cmd) => {
    switch (cmd) {
      case "list_templates":
        return [
          projectTemplate({ id: "music-album", name: "Album", category: "Music", kind: "Album", unitLabel: "Song", builtin: true, numStyle: "track", stages: ["Writing", "Mixing"] }),
          projectTemplate({ id: "film-score", name: "Film score", category: "Film/TV", kind: "Feature", unitLabel: "Cue", builtin: true, numStyle: "cue", defaultSampleRate: 96000, defaultFrameRate: "24" }),
        ];
      case "list_roots":
        return roots;
      case "list_projects":
        return [projectSummary({ path: "/lib/Ana/X", meta: projectMeta({ id: "x", name: "X", client: "Ana" }) })];
      case "get_settings":
        return { "new.daw": "ableton" };
      case "daw_templates_list":
        return [dawTemplate({ id: "t1", daw: "ableton", name: "Starter", file: "s.als", path: "/t/s.als", isDefault: true })];
      case "create_project":
        if (createFails) throw new Error("Give the project a name");
        return { id: "new-id", path: "/lib/Ana/Night" };
      default:
        return null;
    }
  });
});

afterEach(() => {
  page.unmount();
  document.body.innerHTML = "";
});

const start = () =>
  page.render(
    <NewProjectDialog onClose={() => closed++} onCreated={(id) => created.push(id)} onSettings={() => created.push("settings")} onTemplates={() => {}} />,
  );
const field = <T extends HTMLElement>(label: string) =>
  [...document.querySelectorAll("label")].find((l) => l.querySelector(".label")?.textContent === label)!.querySelector<T>("input, select, textarea")!;
const button = (text: string) => [...document.querySelectorAll("button")].find((b) => b.textContent?.trim() === text)!;

async function fill(el: HTMLInputElement | HTMLTextAreaElement | HTMLSelectElement, value: string) {
  await act(async () => {
    const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(el, value);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
    await flush();
  });
}

describe("new-project dialog", () => {
  it("creates the project with the stored DAW and its default template, then opens it", async () => {
    await start();
    expect(document.activeElement).toBe(field("Client or artist"));
    expect(button("Create project").disabled).toBe(true);
    expect(button("Create project").getAttribute("data-tip")).toBe("Give it a name and a client first");
    await act(async () => button("Film score").click());
    expect(field<HTMLSelectElement>("Sample rate").value).toBe("96000");
    expect(field<HTMLSelectElement>("Frame rate").value).toBe("24");
    await fill(field("Client or artist"), "Ana");
    await fill(field("Project name"), "Night");
    await fill(field("Cues, one per line"), "Main titles\n\nChase");
    expect(document.body.textContent).toContain("2 cues, numbered 1M01, 1M02…");
    expect(document.querySelector(".np-path")?.textContent).toBe("/lib/Ana/Night");
    await act(async () => {
      button("Create project").click();
      await flush();
      await flush();
    });
    const calls = page.host.calls.filter((c) => c.cmd === "set_setting" || c.cmd === "create_project").map((c) => c.args);
    expect(calls).toEqual([
      { key: "new.daw", value: "ableton" },
      {
        input: {
          root: "/lib", templateId: "film-score", client: "Ana", name: "Night", sampleRate: 96000, bitDepth: 24,
          units: ["Main titles", "Chase"], frameRate: "24", daw: "ableton", dawTemplate: "/t/s.als",
        },
      },
    ]);
    expect([closed, created]).toEqual([1, ["new-id"]]);
  });

  it("keeps the dialog with the error text when creating fails", async () => {
    createFails = true;
    await start();
    await fill(field("Client or artist"), "Ana");
    await fill(field("Project name"), "Night");
    await act(async () => {
      button("Create project").click();
      await flush();
      await flush();
    });
    expect(document.querySelector('[role="alert"]')?.textContent).toBe("Give the project a name");
    expect(closed).toBe(0);
    expect(button("Create project").disabled).toBe(false);
  });

  it("asks for a library folder first when there is none", async () => {
    roots = [{ id: 2, path: "/old", kind: "index" }];
    await start();
    expect(document.body.textContent).toContain("First, choose a library folder");
    await act(async () => button("Go to Settings").click());
    expect([closed, created]).toEqual([1, ["settings"]]);
  });
});
