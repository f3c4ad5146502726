// @vitest-environment node
// The front end's house rules, kept by tools: each check must flag the fault
// it exists for, and pass the same code written the right way.
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { ESLint } from "eslint";
import { afterAll, describe, expect, it } from "vitest";
import { findCycles, importGraph } from "./importCycles.mjs";

const web = path.resolve(import.meta.dirname, "..");

async function ruleIds(code: string, file = "src/probe.tsx"): Promise<(string | null)[]> {
  const eslint = new ESLint({ cwd: web });
  const [result] = await eslint.lintText(code, { filePath: path.join(web, file) });
  return result.messages.map((m) => m.ruleId);
}

describe("the lint configuration", () => {
  it.each([
    ["a console call", `export function f() { console.log("x"); }\n`, "no-console"],
    [
      "a hook called under a condition",
      `import { useState } from "react";\nexport function C({ on }: { on: boolean }) { if (on) useState(0); return null; }\n`,
      "react-hooks/rules-of-hooks",
    ],
    [
      "an effect that misses a dependency",
      `import { useEffect } from "react";\nexport function C({ n }: { n: number }) { useEffect(() => void n, []); return null; }\n`,
      "react-hooks/exhaustive-deps",
    ],
    [
      "a disable comment that suppresses nothing",
      `// eslint-disable-next-line no-console\nexport const x = 1;\n`,
      null, // ESLint reports an unused directive without a rule id
    ],
  ])("flags %s", async (_name, code, rule) => {
    expect(await ruleIds(code)).toContain(rule);
  }, 60_000);

  it("passes the same code written the right way", async () => {
    const code =
      `import { useEffect, useState } from "react";\n` +
      `export function C({ n }: { n: number }) { const [v] = useState(0); useEffect(() => void n, [n]); return v; }\n`;
    expect(await ruleIds(code)).toEqual([]);
  }, 60_000);
});

describe("the import cycle check", () => {
  const dir = mkdtempSync(path.join(tmpdir(), "tolvane-cycles-"));
  afterAll(() => rmSync(dir, { recursive: true, force: true }));

  function tree(name: string, files: Record<string, string>): string {
    const root = path.join(dir, name);
    for (const [file, text] of Object.entries(files)) {
      mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
      writeFileSync(path.join(root, file), text);
    }
    return root;
  }
  const names = (root: string) =>
    findCycles(importGraph(root)).map((c: string[]) => c.map((f) => path.relative(root, f)).join(" -> "));

  it.each([
    [
      "a circle of type-only imports",
      { "a.ts": `import type { B } from "./b";\nexport type A = B;\n`, "b.ts": `import type { A } from "./a";\nexport type B = A[];\n` },
      ["a.ts -> b.ts -> a.ts"],
    ],
    [
      "a circle through a folder's index and a re-export",
      { "a.ts": `export * from "./lib";\n`, "lib/index.ts": `export { x } from "../a";\n` },
      ["a.ts -> lib/index.ts -> a.ts"],
    ],
    [
      "a chain that shares a leaf",
      { "a.ts": `import { c } from "./c";\nimport { b } from "./b";\n`, "b.ts": `import { c } from "./c";\n`, "c.ts": `export const c = 1;\nimport "react";\n` },
      [],
    ],
  ])("finds %s", (name, files, expected) => {
    expect(names(tree(name.replace(/\W+/g, "-"), files))).toEqual(expected);
  });
});
