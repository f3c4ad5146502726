import { describe, expect, it } from "vitest";
import { splitPathEnd } from "./MiddleEllipsis";

describe("splitPathEnd", () => {
  it.each([
    ["/music/Ana Lima/Night Drive/Sessions/01 Intro", ["/music/Ana Lima/", "Night Drive/Sessions/01 Intro"]],
    ["C:\\Music\\Ana\\Night Drive\\Sessions\\01 Intro", ["C:\\Music\\Ana\\", "Night Drive\\Sessions\\01 Intro"]],
    // Too few pieces to cut: the whole path is the end.
    ["/Night Drive/Sessions/01 Intro", ["", "/Night Drive/Sessions/01 Intro"]],
    ["Sessions/01 Intro", ["", "Sessions/01 Intro"]],
    ["", ["", ""]],
  ])("%s keeps its last three pieces whole", (path, parts) => {
    expect(splitPathEnd(path)).toEqual(parts);
    expect(splitPathEnd(path).join("")).toBe(path);
  });
});
