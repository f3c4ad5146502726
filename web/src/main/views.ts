// The one table of the main window's views: what each page is titled, and
// whether and how the rail offers it and a "navigate" event may open it.
import type { Action, View } from "./names";

export interface RailEntry {
  icon: string;
  tip: string;
  /** The rail's top group or its foot, under the spacer. */
  place: "top" | "foot";
  /** The button's label with the view's count, for views that show one. */
  countLabel?: (count: number) => string;
  /** How a count shows on the button: the number, or a dot. */
  badge?: "number" | "dot";
  /** The action whose key the tip names. */
  key?: Action;
}

export interface ViewEntry {
  title: string;
  sub: string;
  /** Whether a "navigate" event from the back end may open the view. */
  navigable: boolean;
  rail?: RailEntry;
  /** The rail button that stands for this view while it is open. */
  railOwner?: View;
}

export const VIEWS: Record<View, ViewEntry> = {
  library: {
    title: "Library",
    sub: "All your projects, by client.",
    navigable: true,
    rail: { icon: "library", tip: "Library: all your projects, by client", place: "top" },
  },
  project: { title: "Project", sub: "", navigable: false, railOwner: "library" },
  inbox: {
    title: "Inbox",
    sub: "New files from Downloads and your watched folders, matched to the right project.",
    navigable: true,
    rail: {
      icon: "inbox",
      tip: "Inbox: new files from Downloads and your watched folders, matched to the right project",
      place: "top",
      countLabel: (n) => `Inbox, ${n} new files`,
      badge: "number",
    },
  },
  organize: {
    title: "Organize",
    sub: "Sessions on your drives that aren't in a project yet.",
    navigable: true,
    rail: {
      icon: "organize",
      tip: "Organize: sessions on your drives that aren't in a project yet, with suggestions for where they belong",
      place: "top",
      countLabel: (n) => `Organize, ${n} suggestions`,
      badge: "dot",
    },
  },
  sessions: {
    title: "All sessions",
    sub: "Every DAW session Tolvane has found.",
    navigable: true,
    rail: { icon: "sessions", tip: "All sessions: every DAW session Tolvane has found, searchable", place: "top" },
  },
  deliveries: {
    title: "Deliveries",
    sub: "Make files to a client's spec, and track what you've sent.",
    navigable: false,
    rail: { icon: "deliver", tip: "Deliveries: make files to a client's spec, and track what you've sent", place: "top" },
  },
  templates: {
    title: "Templates",
    sub: "The starting sessions new tracks are made from.",
    navigable: true,
    rail: { icon: "template", tip: "DAW templates: the starting sessions new tracks are made from", place: "top" },
  },
  settings: {
    title: "Settings",
    sub: "Folders, DAW connections, backups and the assistant.",
    navigable: true,
    rail: {
      icon: "settings",
      tip: "Settings: folders, DAW connections, backups, the assistant",
      place: "foot",
      key: "settings",
    },
  },
};

/** The views of one part of the rail, in the table's order. */
export function railViews(place: RailEntry["place"]): View[] {
  return (Object.keys(VIEWS) as View[]).filter((view) => VIEWS[view].rail?.place === place);
}
