import { useEffect, useId, useMemo, useRef, useState } from "react";
import { Dialog, coreApi, dawShort, quietly, timeAgo } from "../shared";
import type { ProjectSummary, SessionRow } from "../shared";
import { ACTIONS, PALETTE_ACTIONS } from "./keys";
import type { Action } from "./keys";
import { markStart, measureToPaint } from "../shared/marks";
import { rememberedProjects } from "../library/projectList";

// Short: the session search answers from memory, so a keystroke's sessions
// show within a frame or two; the pause only joins keys pressed together.
export const PALETTE_QUIET_MS = 20;
export const PALETTE_PROJECTS = 6;
export const PALETTE_SESSIONS = 8;

export type PaletteAction = Exclude<Action, "palette">;

type Row =
  | { kind: "project"; project: ProjectSummary }
  | { kind: "session"; session: SessionRow }
  | { kind: "action"; action: PaletteAction; label: string };

interface PaletteProps {
  assistantOn: boolean;
  onClose: () => void;
  onProject: (id: string) => void;
  onSession: (path: string) => void;
  onAction: (action: PaletteAction) => void;
}

export function Palette({ assistantOn, onClose, onProject, onSession, onAction }: PaletteProps) {
  const [query, setQuery] = useState("");
  // The library's last list answers at once; the palette's own copy replaces it when it comes.
  const [projects, setProjects] = useState<ProjectSummary[] | null>(rememberedProjects);
  const [sessions, setSessions] = useState<SessionRow[]>([]);
  // The query the sessions shown answer, and the keystroke whose result is not painted yet.
  const [sessionsFor, setSessionsFor] = useState<string | null>(null);
  const typed = useRef<{ q: string; start: string } | null>(null);
  const [hi, setHi] = useState(0);
  const latest = useRef(0);

  useEffect(() => {
    coreApi
      .listProjects()
      .then(setProjects)
      .catch(quietly("listing the projects for the palette"));
  }, []);

  useEffect(() => {
    setHi(0);
    const timer = window.setTimeout(() => {
      const serial = ++latest.current;
      coreApi
        .searchSessions(query, null, PALETTE_SESSIONS)
        .then((rows) => {
          // Only the answer to the latest query counts.
          if (serial === latest.current) {
            setSessions(rows);
            setSessionsFor(query);
          }
        })
        .catch(quietly("searching the sessions for the palette"));
    }, PALETTE_QUIET_MS);
    return () => window.clearTimeout(timer);
  }, [query]);

  // Each project's searchable text, lower-cased once per list rather than on every keystroke.
  const searchable = useMemo(
    () =>
      (projects ?? []).map((project) => {
        const m = project.meta;
        return { project, text: [m.name, m.client, m.category].join(" ").toLowerCase() };
      }),
    [projects],
  );

  const rows = useMemo<Row[]>(() => {
    const q = query.trim().toLowerCase();
    const out: Row[] = [];
    for (const { project, text } of searchable) {
      if (out.length === PALETTE_PROJECTS) break;
      if (text.includes(q)) out.push({ kind: "project", project });
    }
    sessions.forEach((session) => out.push({ kind: "session", session }));
    PALETTE_ACTIONS.filter((action) => action !== "assistant" || assistantOn)
      .map((action) => ({ action, label: ACTIONS[action].label }))
      .filter((a) => a.label.toLowerCase().includes(q))
      .forEach((a) => out.push({ kind: "action", ...a }));
    return out;
  }, [searchable, sessions, query, assistantOn]);

  useEffect(() => {
    const pending = typed.current;
    if (!pending || pending.q !== query || sessionsFor !== query || !projects) return;
    typed.current = null;
    measureToPaint("palette-search", pending.start, { q: pending.q });
  }, [rows, query, sessionsFor, projects]);

  const run = (row: Row | undefined) => {
    if (!row) return;
    onClose();
    if (row.kind === "project") onProject(row.project.meta.id);
    else if (row.kind === "session") onSession(row.session.path);
    else onAction(row.action);
  };

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setHi((i) => Math.min(i + 1, Math.max(rows.length - 1, 0)));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setHi((i) => Math.max(i - 1, 0));
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(rows[hi]);
    }
    // Escape closes the dialog itself.
  };

  const listId = useId();
  const optionId = (i: number) => `${listId}-${i}`;
  const expanded = rows.length > 0;
  const shownRow = Math.min(hi, rows.length - 1);
  // The row Enter would run stays in sight as the keys move it.
  useEffect(() => {
    if (shownRow >= 0) document.getElementById(`${listId}-${shownRow}`)?.scrollIntoView?.({ block: "nearest" });
  }, [listId, shownRow]);

  return (
    <Dialog label="Search" onClose={onClose}>
      <div className="palette" onKeyDown={onKey}>
        {/* The combobox holds the search field and owns the list of results:
            the field keeps its search role, the highlighted result is its
            active descendant. */}
        <div role="combobox" aria-expanded={expanded} aria-haspopup="listbox" aria-owns={listId}>
          <input
            autoFocus
            type="search"
            aria-label="Search"
            aria-autocomplete="list"
            aria-controls={listId}
            aria-activedescendant={expanded ? optionId(Math.min(hi, rows.length - 1)) : undefined}
            placeholder="Search projects, sessions and actions"
            value={query}
            onChange={(e) => {
              typed.current = { q: e.target.value, start: markStart("palette-search", e.timeStamp) };
              setQuery(e.target.value);
            }}
          />
        </div>
        {rows.length === 0 ? (
          <div className="nothing" role="status">
            Nothing found.
          </div>
        ) : (
          <ul id={listId} role="listbox" aria-label="Results">
            {rows.map((row, i) => (
              <li
                key={rowKey(row)}
                id={optionId(i)}
                role="option"
                aria-selected={i === hi}
                className={i === hi ? "hi" : undefined}
                onMouseEnter={() => setHi(i)}
                onClick={() => run(row)}
              >
                <RowText row={row} />
              </li>
            ))}
          </ul>
        )}
      </div>
    </Dialog>
  );
}

function rowKey(row: Row): string {
  if (row.kind === "project") return `p:${row.project.meta.id}`;
  if (row.kind === "session") return `s:${row.session.path}`;
  return `a:${row.action}`;
}

function RowText({ row }: { row: Row }) {
  if (row.kind === "project") {
    return (
      <>
        <span className="tag">Project</span>
        <span>{row.project.meta.name}</span>
        <span className="sub">{row.project.meta.client}</span>
      </>
    );
  }
  if (row.kind === "session") {
    return (
      <>
        <span className="tag center">{dawShort(row.session.daw)}</span>
        <span>{row.session.name}</span>
        <span className="sub">{timeAgo(row.session.modified)}</span>
      </>
    );
  }
  return (
    <>
      <span className="tag">Action</span>
      <span>{row.label}</span>
    </>
  );
}
