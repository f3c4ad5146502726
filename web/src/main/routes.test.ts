import { describe, expect, it } from "vitest";
import { pageIdentity, routeFromNavigate } from "./routes";

describe("navigate routes", () => {
  it.each([
    ["project:42", { view: "project", id: "42" }],
    ["project:", { view: "project", id: "" }],
    ["library", { view: "library" }],
    ["settings", { view: "settings" }],
    ["organize", { view: "organize" }],
    ["deliveries", null],
    ["Library", null],
    ["", null],
    [42, null],
  ])("%j", (payload, route) => {
    expect(routeFromNavigate(payload)).toEqual(route);
  });

  it("gives each page its identity", () => {
    expect(pageIdentity({ view: "project", id: "a" })).toBe("p:a");
    expect(pageIdentity({ view: "organize" })).toBe("o:");
    expect(pageIdentity({ view: "organize", under: "/m" })).toBe("o:/m");
    expect(pageIdentity({ view: "inbox" })).toBe("inbox");
  });
});
