import type { View } from "./names";
import { VIEWS } from "./views";

export type { View } from "./names";

export interface Route {
  view: View;
  id?: string;
  under?: string;
}

/** The route of a "navigate" payload; null for any text the window ignores. */
export function routeFromNavigate(text: unknown): Route | null {
  if (typeof text !== "string") return null;
  if (text.startsWith("project:")) return { view: "project", id: text.slice("project:".length) };
  return Object.hasOwn(VIEWS, text) && VIEWS[text as View].navigable ? { view: text as View } : null;
}

/** A change of identity builds the page afresh. */
export function pageIdentity(route: Route): string {
  if (route.view === "project") return `p:${route.id ?? ""}`;
  if (route.view === "organize") return `o:${route.under ?? ""}`;
  return route.view;
}
