#!/usr/bin/env node
// Turns the front-end build into the executable's asset table: every file
// compressed with Brotli (window 22), the SHA-256 policy hashes of the four
// scripts, and one generated C++ source holding both.
//
//   node tools/embed_assets.mjs <dist folder> <output .cpp>
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { brotliCompressSync, constants } from "node:zlib";

const [distDir, outFile] = process.argv.slice(2);
if (!distDir || !outFile) {
  console.error("usage: embed_assets.mjs <dist folder> <output .cpp>");
  process.exit(2);
}

function fail(message) {
  console.error(`embed_assets: ${message}`);
  process.exit(1);
}

const MANIFEST = "manifest.json";
const BOOT_SCRIPT = "/theme-boot.js";

function walk(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...walk(full));
    else out.push(full);
  }
  return out;
}

if (!existsSync(join(distDir, MANIFEST))) fail(`${join(distDir, MANIFEST)} is missing; run the front-end build first`);
const manifest = JSON.parse(readFileSync(join(distDir, MANIFEST), "utf8"));

// The scripts by role, from the build's manifest.
function entryScript(page) {
  const entry = Object.values(manifest).find((c) => c.isEntry && c.src === page);
  if (!entry) fail(`no entry script for ${page} in the manifest`);
  return entry;
}
const mainEntry = entryScript("index.html");
const assistantEntry = entryScript("assistant.html");
const sharedKeys = (mainEntry.imports ?? []).filter((k) => (assistantEntry.imports ?? []).includes(k));
if (sharedKeys.length !== 1) fail(`expected one script shared by both pages, found ${sharedKeys.length}`);
const sharedScript = `/${manifest[sharedKeys[0]].file}`;
const mainScript = `/${mainEntry.file}`;
const assistantScript = `/${assistantEntry.file}`;

const files = walk(distDir)
  .map((full) => ({ full, path: "/" + relative(distDir, full).split(sep).join("/") }))
  .filter((f) => f.path !== `/${MANIFEST}` && !f.path.startsWith("/.vite/"))
  .sort((a, b) => (Buffer.from(a.path) < Buffer.from(b.path) ? -1 : a.path === b.path ? 0 : 1));

const scripts = files.filter((f) => f.path.endsWith(".js")).map((f) => f.path);
const scriptOrder = [assistantScript, sharedScript, BOOT_SCRIPT, mainScript];
if (scripts.length !== 4 || scriptOrder.some((s) => !scripts.includes(s))) {
  fail(`expected exactly the four scripts ${scriptOrder.join(", ")}; the build made ${scripts.join(", ")}`);
}
for (const page of ["/index.html", "/assistant.html"]) {
  if (!files.some((f) => f.path === page)) fail(`${page} is missing from the build`);
}

const entries = files.map((f) => {
  const raw = readFileSync(f.full);
  const stored = brotliCompressSync(raw, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: raw.length,
    },
  });
  return { path: f.path, raw, stored };
});

const hashOf = (path) => {
  const raw = entries.find((e) => e.path === path).raw;
  return `'sha256-${createHash("sha256").update(raw).digest("base64")}'`;
};
const hashes = scriptOrder.map(hashOf);

function bytesLiteral(buf) {
  const lines = [];
  for (let i = 0; i < buf.length; i += 32) lines.push("    " + Array.from(buf.subarray(i, i + 32)).join(",") + ",");
  return lines.join("\n");
}
const cppString = (s) => JSON.stringify(s); // paths and hashes are plain ASCII

const out = [];
out.push("// Generated from the front-end build by tools/embed_assets.mjs. Do not edit.");
out.push('#include "app/context/asset_table.h"');
out.push("");
out.push("namespace tolvane::context {");
out.push("namespace {");
entries.forEach((e, i) => {
  out.push(`// ${e.path}: ${e.raw.length} bytes, ${e.stored.length} stored`);
  out.push(`const unsigned char kData${i}[] = {\n${bytesLiteral(e.stored)}\n};`);
});
out.push("");
out.push("// Sorted by path (bytewise), for binary search.");
out.push("const StoredAsset kAssets[] = {");
entries.forEach((e, i) => out.push(`    {${cppString(e.path)}, kData${i}, sizeof kData${i}, ${e.raw.length}},`));
out.push("};");
out.push("");
out.push("// Assistant window script, shared script, theme boot script, main window script.");
out.push("const std::string_view kScriptHashes[] = {");
hashes.forEach((h) => out.push(`    ${cppString(h)},`));
out.push("};");
out.push("}  // namespace");
out.push("");
out.push("std::span<const StoredAsset> embedded_assets() { return kAssets; }");
out.push("std::span<const std::string_view> embedded_script_hashes() { return kScriptHashes; }");
out.push("");
out.push("}  // namespace tolvane::context");
out.push("");

const text = out.join("\n");
mkdirSync(dirname(outFile), { recursive: true });
writeFileSync(outFile, text);

const rawTotal = entries.reduce((n, e) => n + e.raw.length, 0);
const storedTotal = entries.reduce((n, e) => n + e.stored.length, 0);
console.log(`embed_assets: ${entries.length} files, ${rawTotal} bytes raw, ${storedTotal} bytes stored`);
