import { useEffect, useMemo, useRef, useState } from "react";
import { Dialog, coreApi, dawShort, timeAgo } from "../shared";
import type { ProjectSummary, SessionRow } from "../shared";

export const PALETTE_QUIET_MS = 90;
export const PALETTE_PROJECTS = 6;
export const PALETTE_SESSIONS = 8;

export type PaletteAction = "new-project" | "assistant" | "rescan" | "settings";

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
  const [projects, setProjects] = useState<ProjectSummary[]>([]);
  const [sessions, setSessions] = useState<SessionRow[]>([]);
  const [hi, setHi] = useState(0);
  const latest = useRef(0);

  useEffect(() => {
    coreApi
      .listProjects()
      .then((list) => Array.isArray(list) && setProjects(list))
      .catch(() => {});
  }, []);

  useEffect(() => {
    setHi(0);
    const timer = window.setTimeout(() => {
      const serial = ++latest.current;
      coreApi
        .searchSessions(query, null, PALETTE_SESSIONS)
        .then((rows) => {
          // Only the answer to the latest query counts.
          if (serial === latest.current && Array.isArray(rows)) setSessions(rows);
        })
        .catch(() => {});
    }, PALETTE_QUIET_MS);
    return () => window.clearTimeout(timer);
  }, [query]);

  const rows = useMemo<Row[]>(() => {
    const q = query.trim().toLowerCase();
    const out: Row[] = [];
    projects
      .filter((p) => {
        const m = p.meta ?? ({} as ProjectSummary["meta"]);
        return [m.name ?? "", m.client ?? "", m.category ?? ""].join(" ").toLowerCase().includes(q);
      })
      .slice(0, PALETTE_PROJECTS)
      .forEach((project) => out.push({ kind: "project", project }));
    sessions.forEach((session) => out.push({ kind: "session", session }));
    const actions: { action: PaletteAction; label: string }[] = [
      { action: "new-project", label: "New project" },
      ...(assistantOn ? [{ action: "assistant" as const, label: "Show floating assistant" }] : []),
      { action: "rescan", label: "Rescan all folders" },
      { action: "settings", label: "Settings" },
    ];
    actions.filter((a) => a.label.toLowerCase().includes(q)).forEach((a) => out.push({ kind: "action", ...a }));
    return out;
  }, [projects, sessions, query, assistantOn]);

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
    } else if (e.key === "Escape") {
      e.preventDefault();
      onClose();
    }
  };

  return (
    <Dialog label="Search" onClose={onClose}>
      <div className="palette" onKeyDown={onKey}>
        <input
          autoFocus
          type="search"
          aria-label="Search"
          placeholder="Search projects, sessions and actions"
          value={query}
          onChange={(e) => setQuery(e.target.value)}
        />
        {rows.length === 0 ? (
          <div className="nothing">Nothing found.</div>
        ) : (
          <ul role="listbox" aria-label="Results">
            {rows.map((row, i) => (
              <li
                key={rowKey(row)}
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
