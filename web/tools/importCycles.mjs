// Fails when the front end's modules import each other in a circle, type-only
// imports included: a circle makes the load order decide what a module sees,
// and it ties files together that should stand apart.
//
// Usage: node tools/importCycles.mjs <source folder>   (from web/)
import { existsSync, readFileSync, readdirSync, statSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const root = path.resolve(process.argv[2] ?? "src");
const require = createRequire(path.join(root, "..", "package.json"));
const ts = require("typescript");

const EXTENSIONS = [".ts", ".tsx", ".js", ".mjs"];

function sourceFiles(dir) {
  return readdirSync(dir).flatMap((name) => {
    const full = path.join(dir, name);
    if (statSync(full).isDirectory()) return name === "node_modules" ? [] : sourceFiles(full);
    return EXTENSIONS.includes(path.extname(full)) ? [full] : [];
  });
}

/** The file a relative specifier names, or null for a package or an asset. */
function resolve(from, spec) {
  if (!spec.startsWith(".")) return null;
  const base = path.resolve(path.dirname(from), spec);
  const candidates = [base, ...EXTENSIONS.map((e) => base + e), ...EXTENSIONS.map((e) => path.join(base, `index${e}`))];
  return candidates.find((c) => existsSync(c) && statSync(c).isFile() && EXTENSIONS.includes(path.extname(c))) ?? null;
}

export function importGraph(dir) {
  const graph = new Map();
  for (const file of sourceFiles(dir)) {
    const info = ts.preProcessFile(readFileSync(file, "utf8"), true, true);
    const targets = info.importedFiles.map((f) => resolve(file, f.fileName)).filter(Boolean);
    graph.set(file, [...new Set(targets)]);
  }
  return graph;
}

/** Every circle once, as the list of files from its first member back to it. */
export function findCycles(graph) {
  const cycles = [];
  const state = new Map(); // absent: unseen, 1: on the current path, 2: done
  const stack = [];
  const visit = (file) => {
    state.set(file, 1);
    stack.push(file);
    for (const next of graph.get(file) ?? []) {
      if (state.get(next) === 1) cycles.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(file, 2);
  };
  for (const file of [...graph.keys()].sort()) if (!state.has(file)) visit(file);
  return cycles;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const cycles = findCycles(importGraph(root));
  for (const cycle of cycles) {
    console.error(`import cycle: ${cycle.map((f) => path.relative(root, f)).join(" -> ")}`);
  }
  if (cycles.length > 0) process.exit(1);
  console.log(`no import cycles under ${path.relative(process.cwd(), root) || "."}`);
}
