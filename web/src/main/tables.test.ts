import { describe, expect, it } from "vitest";
import { ACTIONS, actionOfKey, keyLabel, PALETTE_ACTIONS } from "./keys";
import { routeFromNavigate } from "./routes";
import { VIEWS, railViews } from "./views";

describe("the table of keys", () => {
  it.each([
    ["k", { ctrlKey: true, metaKey: false }, false, "palette"],
    ["K", { ctrlKey: true, metaKey: false }, false, "palette"],
    ["n", { ctrlKey: true, metaKey: false }, false, "new-project"],
    [",", { ctrlKey: true, metaKey: false }, false, "settings"],
    ["k", { ctrlKey: false, metaKey: false }, false, null],
    ["k", { ctrlKey: true, metaKey: false }, true, null], // on macOS the key is ⌘
    ["k", { ctrlKey: false, metaKey: true }, true, "palette"],
    ["r", { ctrlKey: true, metaKey: false }, false, null],
  ])("%s %o on macOS %s is %s", (key, mods, mac, action) => {
    expect(actionOfKey({ key, ...mods }, mac)).toBe(action);
  });

  it("labels each key the platform's way", () => {
    expect(keyLabel("palette", false)).toBe("Ctrl+K");
    expect(keyLabel("palette", true)).toBe("⌘K");
    expect(keyLabel("settings", false)).toBe("Ctrl+,");
    expect(keyLabel("rescan", false)).toBe("");
  });

  it("offers every palette action with its label, the views' own titles included", () => {
    expect(PALETTE_ACTIONS.map((a) => ACTIONS[a].label)).toEqual([
      "New project",
      "Show floating assistant",
      "Rescan all folders",
      "Settings",
    ]);
    expect(ACTIONS.settings.label).toBe(VIEWS.settings.title);
  });
});

describe("the table of views", () => {
  it("puts the rail in its order and lets navigate open only navigable views", () => {
    expect(railViews("top")).toEqual(["library", "inbox", "organize", "sessions", "deliveries", "templates"]);
    expect(railViews("foot")).toEqual(["settings"]);
    for (const [view, entry] of Object.entries(VIEWS)) {
      expect(routeFromNavigate(view) !== null, view).toBe(entry.navigable);
    }
  });
});
