import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { resolve } from "node:path";

// Two pages, one script per window and one shared script that both import.
// Everything outside a window's own folder lands in the shared chunk, so the
// build always yields exactly the four scripts whose hashes go into the policy.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    manifest: "manifest.json",
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: resolve(import.meta.dirname, "index.html"),
        assistant: resolve(import.meta.dirname, "assistant.html"),
      },
      output: {
        codeSplitting: {
          groups: [{ name: "shared", test: /node_modules|[\\/]src[\\/]shared[\\/]/ }],
        },
      },
    },
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx", "tools/**/*.test.ts"],
    // The suite runs beside the C++ and browser suites on a busy machine:
    // a rendering test that takes 5 s there is slow, not wrong.
    testTimeout: 30_000,
  },
});
