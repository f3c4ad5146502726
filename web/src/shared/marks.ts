// Performance marks for the moments a user waits on: a view's first content
// painted after navigation, a keystroke's result painted. The browser
// benchmark reads them (performance.getEntriesByName); they cost nothing
// when nobody reads them.

/** Every figure's name starts with this, so a reader can pick them out. */
export const MARK_PREFIX = "tolvane:";

let started = 0;

const marks = (): Performance | null =>
  typeof performance !== "undefined" && typeof performance.mark === "function" ? performance : null;

/**
 * Records the start of a moment as `name`:start:<n> and returns that mark's
 * name, its own so a later start never stands in for it. `at` is an event's
 * time stamp, so the time the event waited to be handled counts too.
 */
export function markStart(name: string, at?: number): string {
  const start = `${MARK_PREFIX}${name}:start:${++started}`;
  marks()?.mark(start, at === undefined ? undefined : { startTime: at });
  return start;
}

/**
 * Runs after the next paint: a task posted from an animation frame callback
 * runs once that frame is drawn. Without animation frames (tests), at once.
 */
export function afterPaint(then: () => void): void {
  if (typeof requestAnimationFrame !== "function") {
    then();
    return;
  }
  requestAnimationFrame(() => setTimeout(then, 0));
}

/**
 * Measures `name` from its start mark (or the document's start) to the next
 * paint; `detail` says what was painted (the text a keystroke's result is for).
 */
export function measureToPaint(name: string, start?: string, detail?: unknown): void {
  const perf = marks();
  if (!perf) return;
  afterPaint(() => {
    const end = `${MARK_PREFIX}${name}:painted`;
    try {
      perf.mark(end);
      perf.measure(`${MARK_PREFIX}${name}`, start ? { start, end, detail } : { end, detail });
    } catch {
      // A start mark cleared meanwhile leaves this moment unmeasured.
    }
  });
}
