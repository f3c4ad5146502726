// The library: every project as a card, filtered, sorted and grouped by
// client, under a strip that names what is open in a DAW right now.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  CardPlaceholders,
  Icon,
  LoadingRegion,
  chooseFile,
  coreApi,
  dawName,
  dawShort,
  dueDate,
  errorText,
  isMac,
  nameColour,
  timeAgo,
  useIndexCounter,
  useLiveStatus,
  useLoader,
  useScanning,
  useToast,
} from "../shared";
import type { ProjectSummary, Root } from "../shared";
import {
  DEFAULT_FILTERS,
  activityBar,
  filterChoices,
  filterProjects,
  groupByClient,
  isFiltered,
  isLiveProject,
  livePaths,
  openNow,
  readFilters,
  writeFilters,
} from "./rules";
import type { Due, Filters, Lamp, Sort, Status } from "./rules";
import { afterPaint, markStart, measureToPaint } from "../shared/marks";
import { rememberProjects } from "./projectList";
import "./library.css";

/** A card's smallest width and its height, each with the gap after it, as library.css lays the grid out. */
const CARD_SPAN = { width: 294, height: 228 };

/**
 * Cards drawn at first: as many as a window of this size can show, so the
 * first paint waits on no more; cards further down are added as the end of
 * the page comes near.
 */
export function firstCards(width: number, height: number): number {
  return Math.max(1, Math.floor(width / CARD_SPAN.width)) * Math.max(2, Math.ceil(height / CARD_SPAN.height));
}

/** How many more each time: a small step keeps each addition short, so a key pressed meanwhile is not kept waiting. */
export const MORE_CARDS = 48;

const storage = (): Storage | null => (typeof localStorage === "undefined" ? null : localStorage);

const STATUSES: [Status, string][] = [
  ["open", "Open projects"],
  ["Active", "Active"],
  ["On hold", "On hold"],
  ["Delivered", "Delivered"],
  ["Archived", "Archived"],
  ["all", "Every status"],
];
const DUES: [Due, string][] = [
  ["any", "Any due date"],
  ["overdue", "Overdue"],
  ["week", "Due within 7 days"],
  ["month", "Due within 30 days"],
  ["none", "No due date"],
];
const SORTS: [Sort, string][] = [
  ["recent", "Recently saved"],
  ["due", "Due date"],
  ["name", "Name"],
  ["progress", "Least done first"],
];

export interface LibraryActions {
  onProject: (id: string) => void;
  onSearch: () => void;
  onNewProject: () => void;
}

/** Adds a library or index folder through the system's folder chooser. */
export function useAddFolder() {
  const toast = useToast();
  return async (kind: "library" | "index") => {
    const path = await chooseFile({
      directory: true,
      title:
        kind === "library"
          ? "Choose the folder where your projects will live"
          : "Choose a folder with existing sessions to index",
    });
    if (!path) return;
    try {
      await coreApi.addRoot(path, kind);
      toast(kind === "library" ? "Library folder added. Scanning…" : "Indexing that folder…");
    } catch (err) {
      toast(errorText(err), true);
    }
  };
}

export function LibraryView({ onProject: openProject, onSearch, onNewProject }: LibraryActions) {
  // A steady callback lets unchanged cards skip rendering while filtering.
  const openRef = useRef(openProject);
  openRef.current = openProject;
  const onProject = useCallback((id: string) => openRef.current(id), []);
  const index = useIndexCounter();
  const roots = useLoader(() => coreApi.listRoots(), [index]);
  const projects = useLoader(() => coreApi.listProjects(), [index]);
  // The sessions outside projects are counted only for an empty library, the one place that says how many.
  const noProjects = projects.data?.length === 0;
  const loose = useLoader(() => (noProjects ? coreApi.searchSessions("", null, 2000) : Promise.resolve([])), [index, noProjects]);
  const live = useLiveStatus();
  const scanning = useScanning();
  const addFolder = useAddFolder();
  // The moment the view was asked for, and the name typed last that the list does not show yet.
  const [opened] = useState(() => markStart("library"));
  const typed = useRef<{ q: string; start: string } | null>(null);
  const [filters, setFilters] = useState<Filters>(() => readFilters(storage()));
  useEffect(() => writeFilters(storage(), filters), [filters]);
  const set = (change: Partial<Filters>) => setFilters((f) => ({ ...f, ...change }));
  const typeName = (q: string, at: number) => {
    typed.current = { q, start: markStart("library-filter", at) };
    set({ q });
  };
  const clear = () => setFilters({ ...DEFAULT_FILTERS });

  const list: ProjectSummary[] = useMemo(() => projects.data ?? [], [projects.data]);
  useEffect(() => {
    if (projects.data) rememberProjects(projects.data);
  }, [projects.data]);
  const hasLibraryRoot = (roots.data ?? []).some((r: Root) => r.kind === "library");
  const rootsLoaded = roots.data != null;
  // One clock reading per load keeps the filtering stable while typing.
  const now = useMemo(() => (projects.data ? Date.now() : 0), [projects.data]);
  // Filtered in the same render as the keystroke: with a screen of cards drawn
  // that is quick, and the new list shows in the frame that shows the key.
  const shown = useMemo(() => filterProjects(list, filters, now), [list, filters, now]);
  // Only the cards near the screen are built, so thousands of projects paint and filter quickly.
  // A new list starts again from the first cards, set while rendering so the longer list is never committed.
  const [first] = useState(() => firstCards(window.innerWidth, window.innerHeight));
  const [cardWindow, setCardWindow] = useState({ shown, limit: first });
  if (cardWindow.shown !== shown) setCardWindow({ shown, limit: first });
  const limit = cardWindow.shown === shown ? cardWindow.limit : first;
  const drawn = useMemo(() => (typeof IntersectionObserver === "undefined" ? shown : shown.slice(0, limit)), [shown, limit]);
  const sizes = useMemo(() => new Map(groupByClient(shown, filters.sort).map((g) => [g.client, g.projects.length])), [shown, filters.sort]);
  const sentinel = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const el = sentinel.current;
    if (!el || typeof IntersectionObserver === "undefined" || drawn.length >= shown.length) return;
    const observer = new IntersectionObserver(
      (entries) => entries.some((e) => e.isIntersecting) && setCardWindow((w) => ({ ...w, limit: w.limit + MORE_CARDS })),
      { rootMargin: "1200px 0px" },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [drawn.length, shown.length]);
  // The clients' list is put in the reader's order once the first cards are painted (see filterChoices).
  const [collated, setCollated] = useState(false);
  const choices = useMemo(() => filterChoices(list, collated), [list, collated]);
  const paths = livePaths(live);
  const looseCount = (loose.data ?? []).filter((s) => !s.projectId).length;
  const contentShown = projects.data != null && (list.length === 0 || drawn.length > 0 || shown.length === 0);
  const paintedOnce = useRef(false);
  useEffect(() => {
    if (!contentShown || paintedOnce.current) return;
    paintedOnce.current = true;
    measureToPaint("library", opened);
    afterPaint(() => setCollated(true));
  }, [contentShown, opened]);
  useEffect(() => {
    const pending = typed.current;
    if (!pending || pending.q !== filters.q) return;
    typed.current = null;
    measureToPaint("library-filter", pending.start, { q: pending.q });
  }, [filters]);

  const newProject = () => (hasLibraryRoot ? onNewProject() : addFolder("library"));

  let body;
  if (rootsLoaded && !hasLibraryRoot) {
    body = (
      <div className="lib-empty">
        <h2 className="section-title">Choose where your projects live</h2>
        <p>
          Tolvane creates a folder for each client and project here, and keeps every session, bounce and deliverable in
          a predictable place. You can also point it at folders you already have; it will index the sessions it finds
          without moving anything.
        </p>
        <div className="row">
          <button className="btn accent" onClick={() => addFolder("library")}>
            Choose library folder
          </button>
          <button className="btn" onClick={() => addFolder("index")}>
            Index an existing folder
          </button>
        </div>
      </div>
    );
  } else if (!projects.data && projects.loading) {
    body = (
      <LoadingRegion label="Loading projects">
        <CardPlaceholders count={6} />
      </LoadingRegion>
    );
  } else if (list.length === 0 && projects.data != null) {
    body = (
      <div className="lib-empty">
        <h2 className="section-title">No projects yet</h2>
        <p>
          Start one from a template: album, film score, podcast season and more. Tolvane builds the folders and the
          first session for each track or cue.
          {looseCount > 0 && ` Meanwhile, ${looseCount} existing sessions are already indexed under All sessions.`}
        </p>
        <div className="row">
          <button className="btn accent" onClick={newProject}>
            New project
          </button>
        </div>
      </div>
    );
  } else {
    body = (
      <>
        <FilterBar filters={filters} set={set} typeName={typeName} clear={clear} choices={choices} shown={shown.length} total={list.length} />
        {shown.length === 0 ? (
          <div className="lib-empty">
            <h2 className="section-title">Nothing matches</h2>
            <p>No project fits these filters.</p>
            <div className="row">
              <button className="btn" onClick={clear}>
                Clear filters
              </button>
            </div>
          </div>
        ) : filters.byClient ? (
          groupByClient(drawn, filters.sort).map((section) => (
            <section className="lib-section" key={section.client} aria-label={section.client || "No client"}>
              <h2 className="lib-section-head">
                <span className="swatch" style={{ background: nameColour(section.client) }} />
                {section.client || "No client"}
                <span className="count">
                  {sizes.get(section.client) ?? 0} {sizes.get(section.client) === 1 ? "project" : "projects"}
                </span>
              </h2>
              <Grid projects={section.projects} grouped paths={paths} onProject={onProject} now={now} />
            </section>
          ))
        ) : (
          <Grid projects={drawn} grouped={false} paths={paths} onProject={onProject} now={now} />
        )}
        {drawn.length < shown.length && <div ref={sentinel} className="lib-more" aria-hidden="true" />}
      </>
    );
  }

  return (
    <section className="page library" data-view="library" aria-label="Library">
      <header className="page-head">
        <div className="lib-title">
          <h1 className="page-title">Library</h1>
          {scanning && (
            <span className="scanning" role="status">
              Scanning…
            </span>
          )}
        </div>
        <div className="row">
          <button className="btn lib-search" onClick={onSearch}>
            <Icon name="search" size={16} />
            Find a project or session
            <kbd className="mono">{isMac() ? "⌘K" : "Ctrl K"}</kbd>
          </button>
          <button className="btn accent" onClick={newProject}>
            <Icon name="plus" size={16} />
            New project
          </button>
        </div>
      </header>
      <OpenNowStrip live={live} projects={list} onProject={onProject} />
      {body}
      {projects.error && <p className="lib-error">{projects.error}</p>}
    </section>
  );
}

function lampClass(lamp: Lamp): string {
  return lamp === "idle" ? "lamp" : `lamp ${lamp}`;
}

function OpenNowStrip({
  live,
  projects,
  onProject,
}: {
  live: ReturnType<typeof useLiveStatus>;
  projects: ProjectSummary[];
  onProject: (id: string) => void;
}) {
  const strip = openNow(live, projects);
  if (!strip) return null;
  if (strip.kind === "running")
    return (
      <section className="open-now" aria-label="Running DAWs">
        <span className="lamp ok" />
        <span>{strip.names}</span>
      </section>
    );
  return (
    <section className="open-now" aria-label="Open now">
      <span className={lampClass(strip.lamp)} />
      <span className="label">{strip.heading}</span>
      <b className="name">{strip.name}</b>
      {strip.kind === "reaper" ? (
        <>
          <span className="muted">
            {strip.saved} · {strip.detail}
          </span>
          {strip.projectId && (
            <button className="btn small" onClick={() => onProject(strip.projectId!)}>
              Go to project
            </button>
          )}
        </>
      ) : (
        strip.also && <span className="muted">Also open: {strip.also}</span>
      )}
    </section>
  );
}

interface Choices {
  types: string[];
  clients: string[];
  daws: string[];
}

function FilterBar({
  filters,
  set,
  typeName,
  clear,
  choices,
  shown,
  total,
}: {
  filters: Filters;
  set: (f: Partial<Filters>) => void;
  typeName: (q: string, at: number) => void;
  clear: () => void;
  choices: Choices;
  shown: number;
  total: number;
}) {
  return (
    <div className="lib-filters">
      <div className="pills" role="group" aria-label="Filter by type">
        {["All", ...choices.types].map((type) => (
          <button
            key={type}
            className={filters.type === type ? "pill on" : "pill"}
            aria-pressed={filters.type === type}
            data-tip={type === "All" ? "Every kind of project" : `Only ${type} projects`}
            onClick={() => set({ type })}
          >
            {type}
          </button>
        ))}
      </div>
      <div className="selects">
        <input
          type="search"
          placeholder="Filter by name"
          aria-label="Filter projects by name"
          data-tip="Narrow the cards by project or client name"
          value={filters.q}
          onChange={(e) => typeName(e.target.value, e.timeStamp)}
        />
        <Choice label="Status" tip="Show projects by status. Open means Active and On hold." value={filters.status}
          options={STATUSES} onChange={(status) => set({ status })} />
        <Choice label="Client" tip="Only one client's or artist's projects" value={filters.client}
          options={[["", "All clients"], ...choices.clients.map((c): [string, string] => [c, c])]} onChange={(client) => set({ client })} />
        <Choice label="DAW" tip="Only projects with sessions in this DAW" value={filters.daw}
          options={[["", "Any DAW"], ...choices.daws.map((d): [string, string] => [d, dawName(d)])]} onChange={(daw) => set({ daw })} />
        <Choice label="Due" tip="Filter by due date" value={filters.due} options={DUES} onChange={(due) => set({ due })} />
        <Choice label="Sort" tip="Order of the cards" value={filters.sort} options={SORTS} onChange={(sort) => set({ sort })} />
        <button
          className={filters.byClient ? "pill on" : "pill"}
          aria-pressed={filters.byClient}
          data-tip={
            filters.byClient
              ? "Showing a section per client. Click for one grid."
              : "Showing one grid. Click for a section per client."
          }
          onClick={() => set({ byClient: !filters.byClient })}
        >
          By client
        </button>
      </div>
      {isFiltered(filters) && (
        <div className="lib-count">
          {shown} of {total} projects
          <button className="link" data-tip="Show every open project again" onClick={clear}>
            Clear filters
          </button>
        </div>
      )}
    </div>
  );
}

function Choice<V extends string>({
  label,
  tip,
  value,
  options,
  onChange,
}: {
  label: string;
  tip: string;
  value: V;
  options: [V, string][];
  onChange: (value: V) => void;
}) {
  return (
    <select aria-label={label} data-tip={tip} value={value} onChange={(e) => onChange(e.target.value as V)}>
      {options.map(([v, text]) => (
        <option key={v} value={v}>
          {text}
        </option>
      ))}
    </select>
  );
}

function Grid({
  projects,
  grouped,
  paths,
  onProject,
  now,
}: {
  projects: ProjectSummary[];
  grouped: boolean;
  paths: string[];
  onProject: (id: string) => void;
  now: number;
}) {
  return (
    <div className="lib-grid">
      {projects.map((p) => (
        <ProjectCard key={p.meta.id} p={p} grouped={grouped} live={isLiveProject(p.path, paths)} onProject={onProject} now={now} />
      ))}
    </div>
  );
}

const ProjectCard = memo(function ProjectCard({
  p,
  grouped,
  live,
  onProject,
  now,
}: {
  p: ProjectSummary;
  grouped: boolean;
  live: boolean;
  onProject: (id: string) => void;
  now: number;
}) {
  const m = p.meta;
  const unit = (m.unitLabel || "Track").toLowerCase();
  const total = p.unitsTotal ?? 0;
  const done = p.unitsDone ?? 0;
  const sessions = p.sessionCount ?? 0;
  const activity = p.activity;
  const status = m.status ?? "Active";
  const pct = total ? Math.round((done / total) * 100) : 0;
  return (
    <button
      className={live ? "card live" : "card"}
      data-tip={`Open ${m.name}: its ${unit}s, versions, notes and deliveries`}
      onClick={() => onProject(m.id)}
    >
      <div className="card-top">
        <span className="card-kind">
          {!grouped && m.client ? `${m.client} · ` : ""}
          {m.category}
          {m.kind ? ` · ${m.kind}` : ""}
        </span>
        {status !== "Active" && <span className={`status-chip s-${status.replace(/\s+/g, "-").toLowerCase()}`}>{status}</span>}
        {live ? (
          <span className="lamp ok" role="img" aria-label="Open in your DAW now" data-tip="A session of this project is open in your DAW right now" />
        ) : (
          <span className="lamp" role="img" aria-label="Not open" />
        )}
      </div>
      <span className="card-name">{m.name}</span>
      <span className="card-sub">
        {total ? `${total} ${unit}${total === 1 ? "" : "s"}` : "No units yet"} · {sessions}{" "}
        {sessions === 1 ? "session" : "sessions"}
      </span>
      <span
        className="spine"
        role="img"
        aria-label={`Save activity over the last ${activity.length} days`}
        data-tip="Saves per day over the last 6 weeks; taller means more saves"
      >
        <Spine activity={activity} />
      </span>
      <span className="card-foot">
        <span>
          {total ? `${done} of ${total} done` : status} · saved {timeAgo(p.lastModified, now)}
        </span>
        {m.due && (
          <span className="due">
            Due <b>{dueDate(m.due)}</b>
          </span>
        )}
      </span>
      <span className="progress" aria-hidden="true">
        <i style={{ width: `${pct}%` }} />
      </span>
      {(p.daws ?? []).length > 0 && (
        <span className="card-daws">
          {(p.daws ?? []).map((d) => (
            <span key={d} className="daw-tag" data-tip={`Has ${dawName(d)} sessions`}>
              {dawShort(d)}
            </span>
          ))}
        </span>
      )}
    </button>
  );
});

/** One bar per day as two paths (lit and unlit), cheap to draw for thousands of cards. */
function Spine({ activity }: { activity: number[] }) {
  const max = Math.max(1, ...activity);
  let lit = "";
  let dim = "";
  activity.forEach((count, i) => {
    const bar = activityBar(count, max);
    const d = `M${i * 4 + 1.5} 100V${(100 - bar.height).toFixed(1)}`;
    if (bar.lit) lit += d;
    else dim += d;
  });
  const width = Math.max(1, activity.length * 4);
  return (
    <svg viewBox={`0 0 ${width} 100`} preserveAspectRatio="none" aria-hidden="true">
      <path className="dim" d={dim} />
      <path className="lit" d={lit} />
    </svg>
  );
}
