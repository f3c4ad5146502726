// What every browser test needs: its options, the real program started in
// browser-host mode on a scratch data folder, Debian's Chromium, and calls
// to the program's commands over the host's loopback interface.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";

export const START_TIMEOUT_MS = 20_000;
export const STEP_TIMEOUT_MS = 10_000;
const EXIT_TIMEOUT_MS = 5_000;
export const SKIP = 77;
const CHROMIUM = "/usr/bin/chromium";
const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** The value after `--name` on the command line; exits with usage text when it is missing. */
export function option(name, usage) {
  const at = process.argv.indexOf(`--${name}`);
  if (at < 0 || !process.argv[at + 1]) {
    console.error(`usage: ${usage} (missing --${name})`);
    process.exit(2);
  }
  return process.argv[at + 1];
}

/** A scratch folder, a program and a browser; `run` ends all three and the process. */
export class Session {
  constructor({ exe, webDir }) {
    this.exe = exe;
    this.webDir = webDir;
    this.scratch = mkdtempSync(join(tmpdir(), "tolvane-e2e-"));
    this.chromium = createRequire(join(webDir, "package.json"))("playwright-core").chromium;
    this.child = null;
    this.context = null;
    this.problems = [];
  }

  /** Starts the browser (first, so program figures are the program's own). */
  async browser(colorScheme = "light") {
    this.context = await this.chromium.launchPersistentContext(join(this.scratch, "chromium"), {
      executablePath: CHROMIUM,
      headless: true,
      args: CHROMIUM_FLAGS,
      viewport: { width: 1360, height: 860 },
      colorScheme,
    });
    const page = this.context.pages()[0] ?? (await this.context.newPage());
    this.watch(page);
    return page;
  }

  watch(page) {
    page.setDefaultTimeout(STEP_TIMEOUT_MS);
    page.on("console", (m) => {
      if (m.type() === "error") this.problems.push(m.text());
    });
    page.on("pageerror", (e) => this.problems.push(String(e)));
  }

  /** Starts the program; resolves with its address and call helpers, or null when it has no browser host. */
  start(extraEnv = {}) {
    const s = this.scratch;
    // The DAWs that run are those of the scratch folder's process table (none),
    // and Audacity and Resolve are looked for there too, whatever else the
    // machine runs; those places count only with test commands on.
    const processes = join(s, "processes");
    mkdirSync(processes, { recursive: true });
    if (!existsSync(join(processes, "stat"))) writeFileSync(join(processes, "stat"), "cpu 0 0 0 0\nbtime 0\n");
    const env = { ...process.env, XDG_DATA_HOME: join(s, "data"), XDG_RUNTIME_DIR: join(s, "run"),
      XDG_CONFIG_HOME: join(s, "config"), HOME: join(s, "home"), TOLVANE_TEST_COMMANDS: "1",
      TOLVANE_TEST_PROCESSES: processes, TOLVANE_TEST_AUDACITY_PIPES: join(s, "tmp"),
      TOLVANE_TEST_RESOLVE: join(s, "opt", "resolve"), ...extraEnv };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    for (const dir of [env.XDG_DATA_HOME, env.XDG_RUNTIME_DIR, env.XDG_CONFIG_HOME, env.HOME]) mkdirSync(dir, { recursive: true, mode: 0o700 });
    const started = performance.now();
    const child = spawn(this.exe, ["--browser", "--port", "0"], { env, stdio: ["ignore", "pipe", "pipe"] });
    this.child = child;
    let out = "";
    let err = "";
    child.stderr.on("data", (d) => {
      err += d;
      process.stderr.write(d);
    });
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no address printed within ${START_TIMEOUT_MS} ms`)), START_TIMEOUT_MS);
      child.stdout.on("data", (d) => {
        out += d;
        const m = /^tolvane: open (http:\/\/127\.0\.0\.1:(\d+)\/#key=(\S+))$/m.exec(out);
        if (m) {
          clearTimeout(timer);
          resolve(program({ url: m[1], origin: `http://127.0.0.1:${m[2]}`, key: m[3], started, printed: performance.now() }));
        }
      });
      child.on("exit", (code, signal) => {
        clearTimeout(timer);
        if (code === 0 && !/open http/.test(out)) resolve(null); // an executable without the browser host
        else reject(new Error(`tolvane exited (${code ?? signal}) before printing its address:\n${out}${err}`));
      });
    });
  }

  /** Ends the program (SIGTERM, then SIGKILL after a while) and waits for it. */
  async end() {
    const child = this.child;
    if (child && child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), EXIT_TIMEOUT_MS);
      await exited;
      clearTimeout(timer);
    }
  }

  /** Ends the program and starts it again on the same data folder. */
  async restart(extraEnv = {}) {
    await this.end();
    return this.start(extraEnv);
  }

  async stop() {
    await this.context?.close().catch(() => {});
    await this.end();
    rmSync(this.scratch, { recursive: true, force: true });
  }

  /**
   * Runs the test body, prints the CTest summary line and exits with its
   * status. A page that met an answer or event of a shape it does not know
   * (its schemas and the program's writers differ) fails the test, whatever
   * the body checked.
   */
  async run(body) {
    let status = 1;
    try {
      status = await body();
      const unknownShapes = this.problems.filter((p) => /in a form this page does not know/.test(p));
      assert.deepEqual(unknownShapes, [], "the page met values of a shape it does not know");
      if (status === 0) console.log("1 passed, 0 failed");
    } catch (err) {
      console.error(err?.stack ?? String(err));
      console.log("0 passed, 1 failed");
      status = 1;
    } finally {
      await this.stop().catch(() => {});
    }
    process.exit(status);
  }
}

function program(address) {
  const { origin, key } = address;
  // The printed key is percent-encoded for the address; the page decodes it
  // before it sends it, and so must this harness: a key holding "%" followed
  // by two hexadecimal digits is refused otherwise.
  const headerKey = decodeURIComponent(key);
  const post = async (cmd, args = {}) => {
    const res = await fetch(`${origin}/ipc/${cmd}`, {
      method: "POST",
      headers: { "Tolvane-Key": headerKey, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    return { status: res.status, text: await res.text() };
  };
  const call = async (cmd, args = {}) => {
    const { status, text } = await post(cmd, args);
    assert.equal(status, 200, `${cmd} answered ${status}: ${text}`);
    return JSON.parse(text);
  };
  /** Asks `probe` again on each answer until it returns a value other than undefined. */
  const until = async (what, probe, timeoutMs = 60_000) => {
    const end = performance.now() + timeoutMs;
    for (;;) {
      const value = await probe();
      if (value !== undefined) return value;
      if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
      await new Promise((r) => setImmediate(r));
    }
  };
  return { ...address, post, call, until };
}
