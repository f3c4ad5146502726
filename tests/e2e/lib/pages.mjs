// What the browser tests do with a page: wait for frames, keep screenshots.
import { mkdirSync } from "node:fs";
import { join } from "node:path";

/** Resolves after the next two frames have been drawn. */
export const painted = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

/** Screenshots of the page in both themes, kept in `artifacts` as e2e-<name>-<theme>.png. */
export async function shoot(page, artifacts, name) {
  mkdirSync(artifacts, { recursive: true });
  const before = await page.evaluate(() => document.documentElement.getAttribute("data-theme"));
  for (const theme of ["dark", "light"]) {
    await page.evaluate((t) => document.documentElement.setAttribute("data-theme", t), theme);
    await painted(page);
    await page.screenshot({ path: join(artifacts, `e2e-${name}-${theme}.png`), animations: "disabled" });
  }
  await page.evaluate((t) => (t ? document.documentElement.setAttribute("data-theme", t) : null), before);
}
