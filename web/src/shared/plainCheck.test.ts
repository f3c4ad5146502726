// The quick look at an answer never lets through what zod would refuse or
// change, and takes the well-formed answers as they lie.
import { describe, expect, it } from "vitest";
import { z } from "zod";
import { decodeAnswer } from "./boundary";
import { plainlyOf } from "./plainCheck";
import { projectMeta, projectSummary, sessionRow } from "./testing";

const Row = z.object({ name: z.string(), size: z.number(), note: z.string().nullable(), tag: z.string().optional() });
const Kind = z.enum(["home", "volume"]);
interface Tree {
  name: string;
  children: Tree[];
}
const TreeSchema: z.ZodType<Tree> = z.object({
  name: z.string(),
  get children() {
    return z.array(TreeSchema);
  },
});

describe("the quick look at a value", () => {
  // [what, schema, value, taken as it lies]
  it.each<[string, z.ZodType, unknown, boolean]>([
    ["a row with every field", Row, { name: "a", size: 1, note: null, tag: "x" }, true],
    ["a row without its optional field", Row, { name: "a", size: 1, note: "n" }, true],
    ["a row without a field it needs", Row, { name: "a", size: 1 }, false],
    ["a row with a key its schema does not name", Row, { name: "a", size: 1, note: null, extra: 2 }, false],
    ["a row whose size is not a number", Row, { name: "a", size: "1", note: null }, false],
    ["a size that is not finite", Row, { name: "a", size: Infinity, note: null }, false],
    ["a size that is not a number at all", Row, { name: "a", size: NaN, note: null }, false],
    ["null for a row", Row, null, false],
    ["a list for a row", Row, [], false],
    ["a list of rows", z.array(Row), [{ name: "a", size: 1, note: null }], true],
    ["a list with a hole", z.array(z.number()), new Array<number>(3).fill(1, 1), false],
    ["a known kind", Kind, "home", true],
    ["an unknown kind", Kind, "cloud", false],
    ["a literal", z.literal("ok"), "ok", true],
    ["another literal", z.literal("ok"), "no", false],
    ["a record of numbers", z.record(z.string(), z.number()), { a: 1, b: 2 }, true],
    ["a record with a text among its numbers", z.record(z.string(), z.number()), { a: 1, b: "2" }, false],
    ["a record holding a __proto__ key", z.record(z.string(), z.number()), JSON.parse('{"a": 1, "__proto__": 2}'), false],
    ["a row holding a __proto__ key", Row, JSON.parse('{"name": "a", "size": 1, "note": null, "__proto__": 2}'), false],
    ["nothing where nothing is sent", z.null(), null, true],
    // Kinds the quick look leaves to zod, whatever the value.
    ["a text with a least length", z.string().min(2), "ab", false],
    ["a whole number", z.int(), 3, false],
    ["a field with a default", z.object({ n: z.number().default(1) }), { n: 2 }, false],
    ["an object that refuses other keys", z.strictObject({ n: z.number() }), { n: 2 }, false],
    ["a union", z.union([z.string(), z.number()]), 1, false],
    ["a tree that holds itself", TreeSchema, { name: "a", children: [] }, false],
  ])("%s", (_, schema, value, plain) => {
    const taken = plainlyOf(schema, value);
    expect(taken).toBe(plain);
    // Taken as it lies only where zod accepts it and gives back an equal value.
    const parsed = schema.safeParse(value);
    if (taken) expect(parsed).toEqual({ success: true, data: value });
  });

  it("leaves a key the schema does not name for zod to drop", () => {
    expect(decodeAnswer("list_roots", [{ id: 1, path: "/lib", kind: "library", extra: true }])).toEqual([
      { id: 1, path: "/lib", kind: "library" },
    ]);
  });

  it("takes a large list of projects and a session search as they came, without a copy", () => {
    const projects = Array.from({ length: 50 }, (_, i) =>
      projectSummary({ path: `/lib/p${i}`, meta: projectMeta({ id: `p${i}`, name: `P${i}` }) }),
    );
    expect(decodeAnswer("list_projects", projects)).toBe(projects);
    const rows = [sessionRow({ path: "/lib/a.rpp" })];
    expect(decodeAnswer("search_sessions", rows)).toBe(rows);
  });
});
