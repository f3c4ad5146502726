import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { coreApi, featureApi } from "./api";
import { setShellHost } from "./shell";
import { createFakeHost } from "./testing";
import type { FakeHost } from "./testing";

let host: FakeHost;
beforeEach(() => {
  host = createFakeHost();
  host.answer = () => null;
  setShellHost(host);
});
afterEach(() => setShellHost(null));

async function sent(run: () => Promise<unknown>) {
  // Only what goes out counts here: the fake's null answer need not decode.
  await run().catch(() => {});
  const call = host.calls.at(-1)!;
  return { cmd: call.cmd, args: call.args };
}

describe("command API", () => {
  it("has every command once, 95 methods besides the dialog flag", () => {
    expect(Object.keys(coreApi)).toHaveLength(32);
    expect(Object.keys(featureApi)).toHaveLength(63);
  });

  it("sends each command with its named arguments and defaults", async () => {
    const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
      ["search with only a query", () => coreApi.searchSessions(""), "search_sessions", { query: "", daw: null, limit: null }],
      ["search with undefined", () => coreApi.searchSessions("a", undefined, undefined), "search_sessions", { query: "a", daw: null, limit: null }],
      ["search with all", () => coreApi.searchSessions("a", "reaper", 8), "search_sessions", { query: "a", daw: "reaper", limit: 8 }],
      ["media report default", () => featureApi.mediaReport("/s.rpp"), "media_report", { path: "/s.rpp", allVersions: true }],
      ["media report false", () => featureApi.mediaReport("/s.rpp", false), "media_report", { path: "/s.rpp", allVersions: false }],
      ["media gather default", () => featureApi.mediaGather("/s", "copy"), "media_gather", { path: "/s", mode: "copy", allVersions: true }],
      ["convert default", () => featureApi.convertProject("/s", "reaper"), "convert_project", { path: "/s", to: "reaper", embedAudio: true }],
      ["convert false", () => featureApi.convertProject("/s", "dawproject", false), "convert_project", { path: "/s", to: "dawproject", embedAudio: false }],
      ["reaper action default", () => coreApi.reaperAction("ping"), "reaper_action", { action: "ping", args: {} }],
      ["live action default", () => featureApi.liveAction("save"), "live_action", { action: "save", args: {} }],
      ["live action null stays null", () => featureApi.liveAction("save", null as never), "live_action", { action: "save", args: null }],
      ["live action args", () => featureApi.liveAction("add_marker", { name: "Note" }), "live_action", { action: "add_marker", args: { name: "Note" } }],
      ["add note", () => coreApi.addNote("/s", "hi"), "add_note", { path: "/s", body: "hi", tag: null }],
      ["show main plain", () => coreApi.showMain(), "show_main", { route: null }],
      ["show main route", () => coreApi.showMain("library"), "show_main", { route: "library" }],
      ["bridge install", () => coreApi.installReaperBridge(), "install_reaper_bridge", { resourceDir: null }],
      ["ableton install", () => featureApi.installAbletonScript(), "install_ableton_script", { userLibrary: null }],
      ["organize counts", () => featureApi.organizeCandidates(), "organize_candidates", { under: null, daws: null }],
      ["deliveries", () => featureApi.deliveries(), "deliveries_list", { projectId: null }],
      ["delivery status", () => featureApi.deliverySetStatus("d", "sent"), "delivery_set_status", { id: "d", status: "sent", note: null }],
      ["template import", () => featureApi.importDawTemplate("/t"), "daw_template_import", { path: "/t", name: null }],
      ["template from open", () => featureApi.dawTemplateFromOpen(), "daw_template_from_open", { name: null }],
      ["ui focus", () => featureApi.setUiFocus(null, null), "set_ui_focus", { projectId: null, sessionPath: null }],
      ["settings", () => coreApi.getSettings(), "get_settings", {}],
      ["deliveries list name", () => featureApi.deliveriesByClient(), "deliveries_by_client", {}],
      ["templates list name", () => featureApi.dawTemplates(), "daw_templates_list", {}],
      ["inbox folders name", () => featureApi.inboxFolders(), "inbox_get_folders", {}],
      ["backup targets name", () => featureApi.setBackupTargets(["/b"]), "backup_set_targets", { targets: ["/b"] }],
      ["new session", () => featureApi.newSession("p", "01", "reaper", null, true), "new_session", { projectId: "p", unitFolder: "01", daw: "reaper", template: null, open: true }],
    ];
    for (const [name, run, cmd, args] of cases) {
      expect(await sent(run), name).toEqual({ cmd, args });
    }
  });

  it("sends keys in camelCase and names in snake_case throughout", async () => {
    host.calls.length = 0;
    const all = { ...coreApi, ...featureApi } as Record<string, (...a: unknown[]) => Promise<unknown>>;
    for (const method of Object.values(all)) await method("x", "y", "z", "w", true).catch(() => {});
    const names = host.calls.map((c) => c.cmd);
    expect(new Set(names).size).toBe(95);
    for (const c of host.calls) {
      expect(c.cmd).toMatch(/^[a-z]+(_[a-z0-9]+)*$/);
      for (const key of Object.keys(c.args)) expect(key).toMatch(/^[a-z]+([A-Z][a-z0-9]*)*$/);
    }
    expect(names).not.toContain("dialog_state");
  });

  it("passes the command's error text through", async () => {
    host.answer = () => {
      throw "Project not found";
    };
    await expect(coreApi.getProject("nope")).rejects.toBe("Project not found");
  });
});
