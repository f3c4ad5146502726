// The page's own boundary (web/src/shared/boundary.ts), loaded into node
// through Vite, so a test can decode the program's answers exactly as the
// page does and fail on any that the page's schemas would refuse.
import { createRequire } from "node:module";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

/** `decodeAnswer(cmd, answer)` as the page has it, and `close()` to end the loader. */
export async function pageBoundary(webDir, cacheDir) {
  const vite = await import(pathToFileURL(createRequire(join(webDir, "package.json")).resolve("vite")).href);
  const server = await vite.createServer({
    root: webDir,
    configFile: false,
    cacheDir,
    logLevel: "error",
    appType: "custom",
    optimizeDeps: { noDiscovery: true },
    server: { middlewareMode: true, hmr: false, ws: false },
  });
  const { decodeAnswer } = await server.ssrLoadModule("/src/shared/boundary.ts");
  return { decodeAnswer, close: () => server.close() };
}
