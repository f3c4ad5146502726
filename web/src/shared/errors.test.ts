import { describe, expect, it } from "vitest";
import { errorText } from "./errors";

describe("errorText", () => {
  it.each([
    ["a text unchanged", "Project not found", "Project not found"],
    ["an empty text", "", ""],
    ["an error's message", new Error("boom"), "boom"],
    ["a type error's message", new TypeError("Failed to fetch"), "Failed to fetch"],
    ["an object with a message", { message: "from the shell" }, "from the shell"],
    ["other objects as JSON", { code: 3 }, '{"code":3}'],
    ["a number as JSON", 42, "42"],
    ["null as JSON", null, "null"],
    ["undefined", undefined, "undefined"],
  ])("%s", (_name, input, expected) => {
    expect(errorText(input)).toBe(expected);
  });

  it("never throws on values JSON cannot write", () => {
    const loop: Record<string, unknown> = {};
    loop.self = loop;
    expect(typeof errorText(loop)).toBe("string");
    expect(errorText(10n)).toBe("10");
  });
});
