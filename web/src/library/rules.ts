// The library's pure rules: the stored filters, which projects pass them,
// their order and sections, which cards are live, and what the open-now
// strip names.
import { dawName } from "../shared/daws";
import { connectedSessions, isUnder, protoolsSession, reaperProject } from "../shared/live";
import type { LiveStatus, ProjectSummary } from "../shared/types";

export const FILTERS_KEY = "library.filters";
export const DAY_MS = 86_400_000;

export type Status = "open" | "Active" | "On hold" | "Delivered" | "Archived" | "all";
export type Due = "any" | "overdue" | "week" | "month" | "none";
export type Sort = "recent" | "due" | "name" | "progress";

export interface Filters {
  type: string;
  status: Status;
  client: string;
  daw: string;
  due: Due;
  q: string;
  sort: Sort;
  byClient: boolean;
}

export const DEFAULT_FILTERS: Filters = {
  type: "All",
  status: "open",
  client: "",
  daw: "",
  due: "any",
  q: "",
  sort: "recent",
  byClient: true,
};

/** The stored filters over the defaults; the name filter always starts empty. */
export function readFilters(storage: Pick<Storage, "getItem"> | null): Filters {
  try {
    const stored = JSON.parse(storage?.getItem(FILTERS_KEY) ?? "null");
    if (stored && typeof stored === "object" && !Array.isArray(stored)) {
      return { ...DEFAULT_FILTERS, ...stored, q: "" };
    }
  } catch {
    // Unreadable storage gives the defaults.
  }
  return { ...DEFAULT_FILTERS };
}

export function writeFilters(storage: Pick<Storage, "setItem"> | null, filters: Filters): void {
  try {
    storage?.setItem(FILTERS_KEY, JSON.stringify(filters));
  } catch {
    // Storage may be full or refused; the filters still apply for this visit.
  }
}

/** Whether any narrowing filter differs from its default (sort and grouping do not count). */
export function isFiltered(f: Filters): boolean {
  return (
    f.type !== DEFAULT_FILTERS.type ||
    f.status !== DEFAULT_FILTERS.status ||
    f.client !== DEFAULT_FILTERS.client ||
    f.daw !== DEFAULT_FILTERS.daw ||
    f.due !== DEFAULT_FILTERS.due ||
    f.q.trim() !== ""
  );
}

/** Days from now to a due date read as midnight UTC, fractional; null without a readable date. */
export function dueInDays(due: string | null | undefined, nowMs: number): number | null {
  if (!due) return null;
  const at = Date.parse(due.length === 10 ? `${due}T00:00:00Z` : due);
  return Number.isNaN(at) ? null : (at - nowMs) / DAY_MS;
}

export function passesDue(due: string | null | undefined, rule: Due, nowMs: number): boolean {
  if (rule === "any") return true;
  if (rule === "none") return !due;
  const d = dueInDays(due, nowMs);
  if (d === null) return false;
  if (rule === "overdue") return d < -1;
  return d >= -1 && d <= (rule === "week" ? 7 : 30);
}

// The text the name filter looks in, lower-cased once per project rather than on every keystroke.
const searchTexts = new WeakMap<ProjectSummary, string>();
function searchText(p: ProjectSummary): string {
  let text = searchTexts.get(p);
  if (text === undefined) {
    const m = p.meta;
    text = `${m.name} ${m.client ?? ""} ${m.kind ?? ""}`.toLowerCase();
    searchTexts.set(p, text);
  }
  return text;
}

export function passes(p: ProjectSummary, f: Filters, nowMs: number): boolean {
  const m = p.meta;
  if (f.type !== "All" && m.category !== f.type) return false;
  const status = m.status ?? "Active";
  if (f.status === "open" ? status !== "Active" && status !== "On hold" : f.status !== "all" && status !== f.status)
    return false;
  if (f.client && (m.client ?? "") !== f.client) return false;
  if (f.daw && !(p.daws ?? []).includes(f.daw)) return false;
  if (!passesDue(m.due, f.due, nowMs)) return false;
  const q = f.q.trim().toLowerCase();
  if (q && !searchText(p).includes(q)) return false;
  return true;
}

const progress = (p: ProjectSummary) => (p.unitsTotal ? (p.unitsDone ?? 0) / p.unitsTotal : 1);
const locale = (a: string, b: string) => a.localeCompare(b);

export function sortProjects(list: ProjectSummary[], sort: Sort): ProjectSummary[] {
  const out = [...list]; // Array.prototype.sort is stable
  if (sort === "recent") out.sort((a, b) => (b.lastModified ?? 0) - (a.lastModified ?? 0));
  else if (sort === "name") out.sort((a, b) => locale(a.meta.name, b.meta.name));
  else if (sort === "progress") out.sort((a, b) => progress(a) - progress(b));
  else
    out.sort((a, b) => {
      if (!a.meta.due || !b.meta.due) return (a.meta.due ? 0 : 1) - (b.meta.due ? 0 : 1);
      return (Date.parse(a.meta.due) || 0) - (Date.parse(b.meta.due) || 0);
    });
  return out;
}

export function filterProjects(list: ProjectSummary[], f: Filters, nowMs: number): ProjectSummary[] {
  return sortProjects(
    list.filter((p) => passes(p, f, nowMs)),
    f.sort,
  );
}

export interface Section {
  client: string;
  projects: ProjectSummary[];
}

/** One section per client in the order of its first project, or by client name when sorted by name. */
export function groupByClient(sorted: ProjectSummary[], sort: Sort): Section[] {
  const sections = new Map<string, ProjectSummary[]>();
  for (const p of sorted) {
    const client = p.meta.client ?? "";
    const list = sections.get(client);
    if (list) list.push(p);
    else sections.set(client, [p]);
  }
  const out = [...sections].map(([client, projects]) => ({ client, projects }));
  if (sort === "name") out.sort((a, b) => locale(a.client, b.client));
  return out;
}

/**
 * The choices the filter bar offers, drawn from the projects present. The
 * clients come in the reader's order when `collate`, else in code order: the
 * first comparison by language in a page starts the browser's collation,
 * which takes tens of milliseconds.
 */
export function filterChoices(list: ProjectSummary[], collate = true) {
  const types = new Set<string>();
  const clients = new Set<string>();
  const daws = new Set<string>();
  for (const p of list) {
    if (p.meta.category) types.add(p.meta.category);
    if (p.meta.client) clients.add(p.meta.client);
    for (const d of p.daws ?? []) daws.add(d);
  }
  const codeOrder = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);
  return {
    types: [...types].sort(codeOrder),
    clients: [...clients].sort(collate ? locale : codeOrder),
    daws: [...daws].sort(codeOrder),
  };
}

/** Paths open in a DAW right now that light a project's card. */
export function livePaths(live: LiveStatus | null): string[] {
  const paths: string[] = [];
  const reaper = reaperProject(live)?.path;
  if (reaper) paths.push(reaper);
  const pt = protoolsSession(live)?.path;
  if (pt) paths.push(pt);
  for (const c of connectedSessions(live)) if (c.confident && c.path) paths.push(c.path);
  return paths;
}

export function isLiveProject(projectPath: string, paths: string[]): boolean {
  return paths.some((path) => isUnder(path, projectPath));
}

/** A save count's bar height in percent; a day without saves is low and unlit. */
export function activityBar(count: number, max: number): { height: number; lit: boolean } {
  if (count <= 0) return { height: 12, lit: false };
  return { height: 18 + (count / Math.max(1, max)) * 82, lit: true };
}

export type Lamp = "rec" | "warn" | "ok" | "idle";

export type OpenNow =
  | {
      kind: "reaper";
      lamp: Lamp;
      heading: string;
      name: string;
      saved: string;
      detail: string;
      projectId: string | null;
    }
  | { kind: "session"; lamp: Lamp; heading: string; name: string; also: string }
  | { kind: "running"; names: string }
  | null;

const plural = (n: number, noun: string) => `${n} ${noun}${n === 1 ? "" : "s"}`;

/** What the open-now strip names: the REAPER project, else other open sessions, else running DAWs. */
export function openNow(live: LiveStatus | null, projects: ProjectSummary[]): OpenNow {
  const reaper = reaperProject(live);
  if (reaper && (reaper.path || reaper.name)) {
    const details = [plural(reaper.tracks, "track")];
    if (typeof reaper.tempo === "number") details.push(`${Math.round(reaper.tempo)} BPM`);
    const home = projects.find((p) => isUnder(reaper.path, p.path));
    return {
      kind: "reaper",
      lamp: reaper.recording ? "rec" : reaper.dirty ? "warn" : "ok",
      heading: reaper.recording ? "Recording in REAPER" : "Open in REAPER",
      name: reaper.name.replace(/\.rpp$/i, ""),
      saved: reaper.dirty ? "Unsaved changes" : "Saved",
      detail: details.join(" · "),
      projectId: home ? home.meta.id : null,
    };
  }
  const open: { daw: string; name: string; recording: boolean }[] = [];
  const pt = protoolsSession(live);
  if (pt) open.push({ daw: "pro-tools", name: pt.name, recording: pt.recording });
  for (const c of connectedSessions(live))
    if (c.name) open.push({ daw: c.daw, name: c.name, recording: c.recording });
  if (open.length > 0) {
    const bare = (name: string) => name.replace(/\.[A-Za-z0-9]{2,5}$/, "");
    const [first, ...rest] = open;
    return {
      kind: "session",
      lamp: first.recording ? "rec" : "ok",
      heading: `${first.recording ? "Recording in" : "Open in"} ${dawName(first.daw)}`,
      name: bare(first.name),
      also: rest.map((s) => `${bare(s.name)} in ${dawName(s.daw)}`).join(", "),
    };
  }
  const running = live?.running ?? [];
  if (running.length > 0) return { kind: "running", names: `${running.map(dawName).join(", ")} running` };
  return null;
}
