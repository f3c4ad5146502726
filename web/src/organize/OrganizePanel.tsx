// Sessions outside projects, one row each with a suggested action; the
// chosen actions are reviewed, then applied as one undoable run.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  BusyMeter,
  Dialog,
  LoadingRegion,
  RowPlaceholders,
  chooseFile,
  coreApi,
  dawName,
  dawShort,
  errorText,
  featureApi,
  fileName,
  quietly,
  timeAgo,
  undoRun,
  useEvent,
  useToast,
} from "../shared";
import type { OrganizeAction, OrganizeApplyResult, OrganizeCandidate, OrganizeResult, ProjectTemplate } from "../shared";
import {
  ACTIONS,
  allLeave,
  changes,
  clientSuggestions,
  dawsOf,
  decisions,
  footerSummary,
  mergeRows,
  passes,
  suggestedRows,
} from "./rules";
import type { Filter, OrganizeRow } from "./rules";
import "./organize.css";

const s = (n: number) => (n === 1 ? "" : "s");

interface Loaded {
  result: OrganizeResult;
  templates: ProjectTemplate[];
  hasLibrary: boolean;
  clients: string[];
}

export function OrganizePanel({
  under,
  daws,
  compact = false,
  afterRun,
}: {
  under: string | null;
  daws: string[] | null;
  compact?: boolean;
  afterRun?: (answer: OrganizeApplyResult) => void;
}) {
  const toast = useToast();
  const [data, setData] = useState<Loaded | null>(null);
  const [rows, setRows] = useState<Record<string, OrganizeRow>>({});
  const [filter, setFilter] = useState<Filter>({ kind: "all" });
  const [reviewing, setReviewing] = useState(false);
  const [running, setRunning] = useState(false);
  const [last, setLast] = useState<OrganizeApplyResult | null>(null);
  const runningRef = useRef(false);
  runningRef.current = running;
  const dawKey = JSON.stringify(daws);

  const load = useCallback(
    (loud: boolean, dropRows = false) =>
      // The DAW filter comes from its key, so an equal list passed anew does not reload.
      Promise.all([featureApi.organizeCandidates(under, JSON.parse(dawKey) as string[] | null), coreApi.listTemplates(), coreApi.listRoots(), coreApi.listProjects()]).then(
        ([result, templates, roots, projects]) => {
          const hasLibrary = roots.some((r) => r.kind === "library");
          setData({ result, templates, hasLibrary, clients: clientSuggestions(projects.map((p) => p.meta.client)) });
          setRows((earlier) => mergeRows(result.candidates, dropRows ? {} : earlier, hasLibrary));
        },
        loud ? (err) => toast(errorText(err), true) : quietly("reloading the organize suggestions"),
      ),
    [under, dawKey, toast],
  );
  useEffect(() => void load(true), [load]);
  useEvent("index-changed", () => {
    if (!runningRef.current) void load(false);
  });

  if (!data)
    return (
      <LoadingRegion label="Looking for sessions outside projects">
        <RowPlaceholders />
      </LoadingRegion>
    );

  const { result, templates, hasLibrary, clients } = data;
  const candidates = result.candidates;
  const shown = candidates.filter((c) => passes(c, filter));
  const toChange = changes(candidates, rows);
  const setRow = (id: string, row: OrganizeRow) => setRows((r) => ({ ...r, [id]: row }));

  const chooseLibrary = async () => {
    try {
      const path = await chooseFile({ directory: true, multiple: false, title: "Choose or create the folder for your projects" });
      if (!path) return;
      await coreApi.addRoot(path, "library");
      await load(true, true);
    } catch (err) {
      toast(errorText(err), true);
    }
  };
  const apply = async () => {
    setRunning(true);
    try {
      const answer = await featureApi.organizeApply(under, decisions(toChange, rows));
      setReviewing(false);
      const failed = answer.outcomes.filter((o) => !o.ok).length;
      if (failed > 0) toast(`Done with ${failed} problem${s(failed)}`, true);
      else toast(`Organized ${answer.outcomes.length} items`);
      setLast(answer);
      afterRun?.(answer);
    } catch (err) {
      setReviewing(false);
      toast(errorText(err), true);
    } finally {
      setRunning(false);
      void load(false);
    }
  };
  const undo = async () => {
    if (!last?.batchId) return;
    try {
      const steps = await undoRun(last.batchId);
      toast(`Undone (${steps} steps)`);
      setLast(null);
    } catch (err) {
      toast(errorText(err), true);
    }
    void load(false);
  };
  const nameOf = (id: string) => candidates.find((c) => c.id === id)?.name ?? "Item";

  return (
    <div className={compact ? "org compact" : "org"}>
      <div className="org-stats">
        <Stat n={result.loose ?? 0} text={(result.loose ?? 0) === 1 ? "session outside projects" : "sessions outside projects"} />
        <Stat n={result.organized ?? 0} text="already in projects" />
        <Stat n={candidates.length} text="suggestions below" />
      </div>
      {last && (
        <div className="org-result" role="status">
          <b>
            {last.projectsCreated} project{s(last.projectsCreated)} set up · {last.filesMoved} moved · {last.filesCopied} copied
          </b>
          {last.outcomes
            .filter((o) => !o.ok)
            .map((o) => (
              <div key={o.id} className="fault">
                {nameOf(o.id)}: {o.message}
              </div>
            ))}
          {last.batchId && (
            <div className="row">
              <button className="btn small" data-tip="Put every file back where it was before this run" onClick={undo}>
                Undo all of this
              </button>
              <span className="hint">Moved files go back; copies go to the Trash.</span>
            </div>
          )}
        </div>
      )}
      {!hasLibrary && (
        <div className="warn-box org-warn">
          <span>
            Pick a library folder to give loose sessions their own project or copy them in. Making projects in place works without one.
          </span>
          <button className="btn small" data-tip="Where moved and new projects go" onClick={chooseLibrary}>
            Choose library folder…
          </button>
        </div>
      )}
      {candidates.length === 0 ? (
        <div className="empty-box">
          <h2 className="section-title">Everything's in order</h2>
          <p>No loose sessions here. New ones show up as soon as you save them.</p>
        </div>
      ) : (
        <>
          <div className="pills" role="group" aria-label="Show">
            <FilterPill on={filter.kind === "all"} onClick={() => setFilter({ kind: "all" })}>
              All {candidates.length}
            </FilterPill>
            <FilterPill on={filter.kind === "folder"} onClick={() => setFilter({ kind: "folder" })}>
              Project folders
            </FilterPill>
            <FilterPill on={filter.kind === "loose"} onClick={() => setFilter({ kind: "loose" })}>
              Loose files
            </FilterPill>
            {dawsOf(candidates).map((d) => (
              <FilterPill key={d} on={filter.kind === "daw" && filter.daw === d} onClick={() => setFilter({ kind: "daw", daw: d })}>
                {dawName(d)}
              </FilterPill>
            ))}
          </div>
          <datalist id="org-clients">
            {clients.map((c) => (
              <option key={c} value={c} />
            ))}
          </datalist>
          <ul className="plain-list org-rows">
            {shown.map((c) =>
              rows[c.id] ? (
                <CandidateRow
                  key={c.id}
                  c={c}
                  row={rows[c.id]}
                  templates={templates}
                  hasLibrary={hasLibrary}
                  compact={compact}
                  onChange={(row) => setRow(c.id, row)}
                />
              ) : null,
            )}
          </ul>
          <footer className="org-footer">
            <span className="org-summary">{footerSummary(candidates, rows)}</span>
            <button className="btn ghost" data-tip="Set every item to Leave as is" onClick={() => setRows(allLeave(rows))}>
              Leave all
            </button>
            <button className="btn" data-tip="Set every item back to Tolvane's suggestion" onClick={() => setRows(suggestedRows(candidates, rows, hasLibrary))}>
              Use suggestions
            </button>
            <button
              className="btn accent"
              disabled={toChange.length === 0 || running}
              data-tip="See exactly what will happen before anything changes"
              onClick={() => setReviewing(true)}
            >
              Review {toChange.length} change{s(toChange.length)}
            </button>
          </footer>
        </>
      )}
      {reviewing && (
        <Dialog label={`Organize ${toChange.length} item${s(toChange.length)}?`} onClose={() => !running && setReviewing(false)}>
          <h2 className="section-title">
            Organize {toChange.length} item{s(toChange.length)}?
          </h2>
          <ul className="plain-list org-review">
            {toChange.map((c) => (
              <li key={c.id}>
                <span className="daw-tag">{dawShort(c.daw)}</span> <b>{rows[c.id].name}</b> for {rows[c.id].client.trim() || "Unsorted"}
                <span className="org-review-action">{ACTIONS[rows[c.id].action].label}</span>
              </li>
            ))}
          </ul>
          <p className="muted-box">
            Nothing is deleted. Sessions open in REAPER or Pro Tools are skipped. Every step is recorded, so you can undo the whole run afterwards.
          </p>
          <div className="dialog-actions">
            <button className="btn ghost" disabled={running} onClick={() => setReviewing(false)}>
              Cancel
            </button>
            <button className="btn accent" disabled={running} onClick={apply}>
              {running && <BusyMeter label="Organizing" />}
              {running ? "Organizing…" : "Organize"}
            </button>
          </div>
        </Dialog>
      )}
    </div>
  );
}

function Stat({ n, text }: { n: number; text: string }) {
  return (
    <div className="org-stat">
      <b>{n}</b>
      <span>{text}</span>
    </div>
  );
}

function FilterPill({ on, onClick, children }: { on: boolean; onClick: () => void; children: React.ReactNode }) {
  return (
    <button className={on ? "pill on" : "pill"} aria-pressed={on} onClick={onClick}>
      {children}
    </button>
  );
}

function CandidateRow({
  c,
  row,
  templates,
  hasLibrary,
  compact,
  onChange,
}: {
  c: OrganizeCandidate;
  row: OrganizeRow;
  templates: ProjectTemplate[];
  hasLibrary: boolean;
  compact: boolean;
  onChange: (row: OrganizeRow) => void;
}) {
  const off = row.action === "leave" || row.action === "ignore";
  const n = c.sessions.length;
  return (
    <li className={off ? "org-row dim" : "org-row"} aria-label={c.name}>
      <span className="daw-tag" data-tip={dawName(c.daw)}>
        {dawShort(c.daw)}
      </span>
      <div className="org-main">
        <div className="org-fields">
          <label>
            <span className="label">Project</span>
            <input
              type="text"
              aria-label="Project name"
              data-tip="The project's name, from the session or its folder"
              disabled={off}
              value={row.name}
              onChange={(e) => onChange({ ...row, name: e.target.value })}
            />
          </label>
          <label>
            <span className="label">Client or artist</span>
            <input
              type="text"
              list="org-clients"
              placeholder="Unsorted"
              disabled={off}
              data-tip={
                c.client
                  ? "Who it's for. Projects are filed in a folder per client. Taken from the folder names above the session; change it if it's wrong."
                  : "No client in the folder names. Type one, or leave it empty to file the project under Unsorted."
              }
              value={row.client}
              onChange={(e) => onChange({ ...row, client: e.target.value })}
            />
          </label>
          <label>
            <span className="label">Type</span>
            <select
              aria-label="Project type"
              data-tip="The kind of project to make: sets the track label, stages and folders"
              disabled={off}
              value={row.templateId}
              onChange={(e) => onChange({ ...row, templateId: e.target.value })}
            >
              {templates.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.name}
                </option>
              ))}
            </select>
          </label>
        </div>
        <div className="org-where">
          {c.kind === "folder" ? "Project folder" : "Loose file"} · {n} {n === 1 ? "session" : "sessions"} · saved {timeAgo(c.latest)}
        </div>
        <div className="org-path mono" data-tip={c.path}>
          {c.kind === "folder" ? c.path : `${fileName(c.sessions[0]?.path ?? c.path)} (shared folder)`}
        </div>
        {!compact && <div className="org-desc">{ACTIONS[row.action].description}</div>}
      </div>
      <div className="org-actions" role="radiogroup" aria-label={`What to do with ${c.name}`}>
        {c.actions.map((a: OrganizeAction) => {
          const blocked = ACTIONS[a].needsLibrary && !hasLibrary;
          return (
            <label key={a} className={blocked ? "org-action blocked" : "org-action"} data-tip={blocked ? "Choose a library folder first" : ACTIONS[a].description}>
              <input type="radio" name={`org-${c.id}`} checked={row.action === a} disabled={blocked} onChange={() => onChange({ ...row, action: a })} />
              {ACTIONS[a].label}
              {a === c.recommended && <span className="tag">Suggested</span>}
            </label>
          );
        })}
      </div>
    </li>
  );
}
