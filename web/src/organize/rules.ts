// The organize panel's pure rules: actions and their texts, the rows' defaults
// and how they survive reloads, the filters, the footer and the review.
import type { OrganizeAction, OrganizeCandidate, OrganizeDecision } from "../shared/types";

export const ACTIONS: Record<OrganizeAction, { label: string; description: string; needsLibrary: boolean }> = {
  move: { label: "Move into my library", description: "The whole folder moves into your library; links inside it are kept.", needsLibrary: true },
  extract: {
    label: "Give it its own project",
    description: "The session files move into a new project; media it uses is gathered in (copied if shared).",
    needsLibrary: true,
  },
  copy: { label: "Copy into my library", description: "A copy goes into a new project. The original stays exactly where it is.", needsLibrary: true },
  adopt: { label: "Make it a project here", description: "Nothing moves. Tolvane adds a small .tolvane folder so it shows up as a project.", needsLibrary: false },
  leave: { label: "Leave as it is", description: "Stays indexed and searchable where it is.", needsLibrary: false },
  ignore: { label: "Hide from suggestions", description: "Won't be suggested again. You can bring it back in Settings.", needsLibrary: false },
};

export const ACTION_ORDER: OrganizeAction[] = ["move", "extract", "copy", "adopt", "leave", "ignore"];

export interface OrganizeRow {
  action: OrganizeAction;
  name: string;
  client: string;
  templateId: string;
}

export const DEFAULT_TEMPLATE = "music-single";

/** The recommended action, or "leave" when it needs a library folder that doesn't exist. */
export function defaultAction(c: OrganizeCandidate, hasLibrary: boolean): OrganizeAction {
  return !hasLibrary && ACTIONS[c.recommended]?.needsLibrary ? "leave" : c.recommended;
}

export function newRow(c: OrganizeCandidate, hasLibrary: boolean): OrganizeRow {
  return { action: defaultAction(c, hasLibrary), name: c.name, client: c.client, templateId: DEFAULT_TEMPLATE };
}

/** Rows kept for candidates seen before (an action needing a missing library reset), new rows for the rest. */
export function mergeRows(candidates: OrganizeCandidate[], earlier: Record<string, OrganizeRow>, hasLibrary: boolean): Record<string, OrganizeRow> {
  const next: Record<string, OrganizeRow> = {};
  for (const c of candidates) {
    const before = Object.hasOwn(earlier, c.id) ? earlier[c.id] : undefined;
    if (!before) next[c.id] = newRow(c, hasLibrary);
    else if (!hasLibrary && ACTIONS[before.action]?.needsLibrary) next[c.id] = { ...before, action: defaultAction(c, hasLibrary) };
    else next[c.id] = before;
  }
  return next;
}

export type Filter = { kind: "all" } | { kind: "folder" } | { kind: "loose" } | { kind: "daw"; daw: string };

export function passes(c: OrganizeCandidate, f: Filter): boolean {
  if (f.kind === "all") return true;
  if (f.kind === "daw") return c.daw === f.daw;
  return c.kind === f.kind;
}

/** The DAWs among the candidates, in order of first appearance. */
export function dawsOf(candidates: OrganizeCandidate[]): string[] {
  return [...new Set(candidates.map((c) => c.daw))];
}

/** The footer's summary: "2 × move into my library · 1 × hide from suggestions", leave left out. */
export function footerSummary(candidates: OrganizeCandidate[], rows: Record<string, OrganizeRow>): string {
  const counts = new Map<OrganizeAction, number>();
  for (const c of candidates) {
    const action = rows[c.id]?.action ?? c.recommended;
    if (action === "leave") continue;
    counts.set(action, (counts.get(action) ?? 0) + 1);
  }
  const parts = ACTION_ORDER.filter((a) => counts.has(a)).map((a) => `${counts.get(a)} × ${ACTIONS[a].label.toLowerCase()}`);
  return parts.length ? parts.join(" · ") : "Choose what to do with each item";
}

/** The changes to review: every row whose action is not "leave". */
export function changes(candidates: OrganizeCandidate[], rows: Record<string, OrganizeRow>): OrganizeCandidate[] {
  return candidates.filter((c) => rows[c.id] && rows[c.id].action !== "leave");
}

export function decisions(list: OrganizeCandidate[], rows: Record<string, OrganizeRow>): OrganizeDecision[] {
  return list.map((c) => {
    const r = rows[c.id];
    return { id: c.id, action: r.action, name: r.name, client: r.client, templateId: r.templateId };
  });
}

export function allLeave(rows: Record<string, OrganizeRow>): Record<string, OrganizeRow> {
  const leave: OrganizeAction = "leave";
  return Object.fromEntries(Object.entries(rows).map(([id, r]) => [id, { ...r, action: leave }]));
}

export function suggestedRows(candidates: OrganizeCandidate[], rows: Record<string, OrganizeRow>, hasLibrary: boolean): Record<string, OrganizeRow> {
  const next = { ...rows };
  for (const c of candidates) if (next[c.id]) next[c.id] = { ...next[c.id], action: defaultAction(c, hasLibrary) };
  return next;
}

/** The distinct clients of all projects, sorted. */
export function clientSuggestions(clients: (string | undefined)[]): string[] {
  return [...new Set(clients.filter((c): c is string => !!c))].sort((a, b) => a.localeCompare(b));
}
