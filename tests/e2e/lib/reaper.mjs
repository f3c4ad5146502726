// REAPER for browser tests: the program's own bridge script, installed by the
// program, run under lua5.4 inside the shared stub of REAPER's script host
// (tests/support/reaper_stub.lua) with one open project.
import { spawn } from "node:child_process";
import { mkdirSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const LUA = "/usr/bin/lua5.4";
const STUB = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "support", "reaper_stub.lua");

/** A Lua string literal: JSON's escapes of quotes, backslashes and controls read the same in Lua. */
const luaText = (text) => JSON.stringify(text);

/** Starts REAPER with `project` ({name, file}) open, running `script` (the installed start-up file). */
export function startReaper(work, script, project) {
  mkdirSync(work, { recursive: true });
  const scene =
    `return {version=0, step=0.05, sleep=0.01, project={name=${luaText(project.name)}, file=${luaText(project.file)}, ` +
    "dirty=false, play_state=0, tempo=120, srate=0, tracks=2, cursor=0, selected={}}, " +
    "import_fails=false, marker_fails=false, save_keeps_name=false, load_twice=false, quit=false}\n";
  writeFileSync(join(work, "scene.lua.tmp"), scene);
  renameSync(join(work, "scene.lua.tmp"), join(work, "scene.lua"));
  const child = spawn(LUA, [STUB, work, script], { stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  child.stderr.on("data", (d) => (errors += d));
  return {
    /** The REAPER functions the script called with `fn`'s name, each with its arguments. */
    calls(fn) {
      let log = "";
      try {
        log = readFileSync(join(work, "calls.log"), "utf8");
      } catch {
        return [];
      }
      return log
        .split("\n")
        .filter(Boolean)
        .map((line) => JSON.parse(line))
        .filter((c) => c.fn === fn);
    },
    errors: () => errors,
    stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
    },
  };
}
