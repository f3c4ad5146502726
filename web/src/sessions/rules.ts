// The all-sessions view's rules: the search pause, the row limit, and the line
// that sums up the catalogue.
import type { DawCatalogEntry } from "../shared/types";

export const SEARCH_DELAY_MS = 160;
export const SESSION_LIMIT = 600;

export function catalogueSummary(catalogue: DawCatalogEntry[]): string {
  const used = catalogue.filter((e) => e.sessions > 0);
  const total = used.reduce((n, e) => n + e.sessions, 0);
  return `${total} indexed across ${used.length} ${used.length === 1 ? "DAW" : "DAWs"}`;
}
