// The project page: header with chips and status, the units table or the
// other sessions, and the drawer of the selected session. Files dropped on
// the window are copied into the project.
import { useEffect, useRef, useState } from "react";
import {
  Icon,
  LanePlaceholders,
  LoadingRegion,
  coreApi,
  dawName,
  dawShort,
  dueDate,
  errorText,
  featureApi,
  fileName,
  quietly,
  shellHost,
  stageClass,
  timeAgo,
  useEvent,
  useIndexCounter,
  useLiveStatus,
  useLoader,
  useOpenSession,
  useToast,
  versionLabel,
} from "../shared";
import type { BackupRow, ProjectDetail, SessionGroup } from "../shared";
import { DeliveriesPanel } from "../deliveries/DeliveriesPanel";
import { Drawer } from "./Drawer";
import { backupChip, defaultSelection, focusPath, isInPlace, liveFacts, stageChoices } from "./rules";
import { markStart, measureToPaint } from "../shared/marks";
import "./project.css";

type Tab = "units" | "other" | "deliveries";
const STATUSES = ["Active", "On hold", "Delivered", "Archived"];

export function ProjectPage({ id, onLibrary }: { id: string; onLibrary: () => void }) {
  const [opened] = useState(() => markStart("project"));
  const index = useIndexCounter();
  const { data, error } = useLoader(() => coreApi.getProject(id), [index], id);
  const project = data && data.meta?.id === id ? data : null;
  if (!project)
    return (
      <section className="page project" data-view="project" aria-label="Project">
        {error ? (
          <p className="page-sub proj-error">{error}</p>
        ) : (
          <LoadingRegion label="Loading project">
            <LanePlaceholders />
          </LoadingRegion>
        )}
      </section>
    );
  return <Loaded project={project} index={index} onLibrary={onLibrary} opened={opened} />;
}

function Loaded({
  project,
  index,
  onLibrary,
  opened,
}: {
  project: ProjectDetail;
  index: number;
  onLibrary: () => void;
  opened: string;
}) {
  const toast = useToast();
  const live = useLiveStatus();
  const m = project.meta;
  const inPlace = isInPlace(project);
  const unitLabel = m.unitLabel || "Track";
  const unit = unitLabel.toLowerCase();
  const [tab, setTab] = useState<Tab>(inPlace ? "other" : "units");
  const [selected, setSelected] = useState<string | null>(null);
  const [dragging, setDragging] = useState(false);
  const selection = selected ?? defaultSelection(project, inPlace);
  const focus = focusPath(project, selection);
  useEffect(() => measureToPaint("project", opened), [opened]);

  useEffect(() => {
    featureApi.setUiFocus(m.id, focus).catch(quietly("telling the back end what the page shows"));
  }, [m.id, focus]);
  useEffect(() => () => void featureApi.setUiFocus(null, null).catch(quietly("clearing the page focus")), []);

  const idRef = useRef(m.id);
  idRef.current = m.id;
  useEffect(() => {
    let off: (() => void) | null = null;
    let alive = true;
    shellHost()
      .onFileDrop((e) => {
        if (e.type === "enter" || e.type === "over") setDragging(true);
        else if (e.type === "leave") setDragging(false);
        else {
          setDragging(false);
          coreApi.importToProject(idRef.current, e.paths).then(
            (paths) => {
              const n = paths.length;
              toast(`Filed ${n} ${n === 1 ? "file" : "files"} into the project`);
            },
            (err) => toast(errorText(err), true),
          );
        }
      })
      .then((unlisten) => (alive ? (off = unlisten) : unlisten()))
      .catch(quietly("listening for dropped files"));
    return () => {
      alive = false;
      off?.();
    };
  }, [toast]);

  const fail = (err: unknown) => toast(errorText(err), true);
  const setStatus = (status: string) => coreApi.setProjectStatus(m.id, status).catch(fail);
  const chips: string[] = [];
  if (m.sampleRate) chips.push(`${Number(m.sampleRate) / 1000} kHz${m.bitDepth ? ` · ${m.bitDepth}-bit` : ""}`);
  if (m.frameRate) chips.push(`${m.frameRate} fps`);
  if (m.loudness) chips.push(String(m.loudness));
  if (!inPlace) chips.push(`${project.units.length} ${unit}${project.units.length === 1 ? "" : "s"}`);
  else chips.push("In place");
  if (m.due) chips.push(`Due ${dueDate(m.due)}`);

  const selectedUnit = project.units.find((u) => u.unit.folder === selection) ?? null;
  const selectedOther = project.otherSessions.find((g) => g.latest.path === selection) ?? null;
  const otherCount = project.otherSessions.length;
  const showUnits = tab === "units" && !inPlace;

  return (
    <section className="page project" data-view="project" aria-label={m.name}>
      <header className="proj-head">
        <nav className="crumbs" aria-label="Breadcrumb">
          <button className="link plain" data-tip="Back to the library" onClick={onLibrary}>
            {m.client || "Library"}
          </button>
          <span>/</span>
          <span>{m.category}</span>
          <span>/</span>
          <span>{m.name}</span>
        </nav>
        <div className="proj-title-row">
          <div>
            <h1 className="page-title">{m.name}</h1>
            <div className="chips">
              {chips.map((c) => (
                <span key={c} className="chip">
                  {c}
                </span>
              ))}
              <BackupChip id={m.id} />
            </div>
          </div>
          <div className="proj-actions">
            <label className="label" htmlFor="proj-status">
              Status
            </label>
            <select
              id="proj-status"
              value={m.status ?? "Active"}
              data-tip="Active and On hold show in the library by default; Delivered and Archived are filed away (the library's status filter shows them)"
              onChange={(e) => setStatus(e.target.value)}
            >
              {STATUSES.map((st) => (
                <option key={st}>{st}</option>
              ))}
            </select>
            <button
              className="btn"
              data-tip="Open the project folder in Finder or Explorer"
              onClick={() => coreApi.revealPath(project.path).catch((err) => toast(errorText(err), true))}
            >
              <Icon name="folder" size={16} />
              Show folder
            </button>
          </div>
        </div>
      </header>

      <div className="tabs" role="tablist" aria-label="Project parts">
        {!inPlace && (
          <TabButton tab="units" current={tab} onTab={setTab} tip={`Each ${unit} has its own folder, stage and versions`}>
            {unitLabel}s
          </TabButton>
        )}
        <TabButton
          tab="other"
          current={tab}
          onTab={setTab}
          tip={inPlace ? "Every session in this folder" : `Sessions in this project that aren't inside a ${unit} folder`}
        >
          {inPlace ? "Sessions" : "Other sessions"}
          {otherCount > 0 && ` (${otherCount})`}
        </TabButton>
        <TabButton
          tab="deliveries"
          current={tab}
          onTab={setTab}
          tip="Make files to a spec (streaming, broadcast, stems…) and track what you've sent"
        >
          Deliveries
        </TabButton>
      </div>

      {tab === "deliveries" ? (
        <div className="proj-deliveries" role="tabpanel" aria-label="Deliveries">
          <DeliveriesPanel projectId={m.id} projectPath={project.path} unitLabel={unitLabel} />
        </div>
      ) : (
        <div className="proj-lower" role="tabpanel" aria-label={showUnits ? `${unitLabel}s` : "Sessions"}>
          <div className="proj-list">
            {showUnits ? (
              <UnitsTable project={project} unitLabel={unitLabel} selection={selection} onSelect={setSelected} />
            ) : (
              <SessionsList groups={project.otherSessions} selection={selection} onSelect={setSelected} />
            )}
          </div>
          {showUnits && selectedUnit ? (
            <Drawer
              key={`u:${selectedUnit.unit.folder}`}
              project={project}
              index={index}
              live={liveFacts(live)}
              running={live.running}
              unit={selectedUnit.unit}
              group={selectedUnit.sessions[0] ?? null}
            />
          ) : !showUnits && selectedOther ? (
            <Drawer
              key={`g:${selectedOther.latest.path}`}
              project={project}
              index={index}
              live={liveFacts(live)}
              running={live.running}
              unit={null}
              group={selectedOther}
            />
          ) : null}
        </div>
      )}
      {dragging && (
        <div className="drop-zone" role="status">
          <Icon name="drop" size={28} />
          Drop to file into {m.name}
        </div>
      )}
    </section>
  );
}

function TabButton({
  tab,
  current,
  onTab,
  tip,
  children,
}: {
  tab: Tab;
  current: Tab;
  onTab: (t: Tab) => void;
  tip: string;
  children: React.ReactNode;
}) {
  return (
    <button role="tab" aria-selected={tab === current} className={tab === current ? "tab on" : "tab"} data-tip={tip} onClick={() => onTab(tab)}>
      {children}
    </button>
  );
}

function UnitsTable({
  project,
  unitLabel,
  selection,
  onSelect,
}: {
  project: ProjectDetail;
  unitLabel: string;
  selection: string | null;
  onSelect: (folder: string) => void;
}) {
  const toast = useToast();
  const openSession = useOpenSession();
  const [name, setName] = useState("");
  const m = project.meta;
  const stages = m.stages;
  const unit = unitLabel.toLowerCase();
  const add = () => {
    const text = name.trim();
    if (!text) return;
    coreApi.addUnit(m.id, text).then(() => setName(""), (err) => toast(errorText(err), true));
  };
  return (
    <>
      <div className="units" role="grid" aria-label={`${unitLabel}s`}>
        <div className="units-row head" role="row">
          <span role="columnheader">#</span>
          <span role="columnheader">{unitLabel}</span>
          <span role="columnheader">Stage</span>
          <span role="columnheader">Latest session</span>
          <span role="columnheader">Version</span>
          <span role="columnheader" aria-label="Has a session" />
        </div>
        {project.units.map(({ unit: u, sessions }) => {
          const latest = sessions[0]?.latest ?? null;
          const daw = sessions[0]?.daw ?? "";
          const select = () => onSelect(u.folder);
          return (
            <div
              key={u.folder}
              role="row"
              tabIndex={0}
              aria-selected={selection === u.folder}
              className={selection === u.folder ? "units-row on" : "units-row"}
              onClick={select}
              onDoubleClick={() => latest && openSession(latest.path)}
              onKeyDown={(e) => {
                if (e.target !== e.currentTarget) return;
                if (e.key === "Enter" || e.key === " ") {
                  e.preventDefault();
                  select();
                }
              }}
            >
              <span className="mono muted" role="gridcell">
                {u.number}
              </span>
              <span className="name" role="gridcell">
                {u.name}
              </span>
              <span role="gridcell">
                <select
                  className={`stage ${stageClass(u.stage, stages)}`}
                  aria-label={`Stage of ${u.name}`}
                  data-tip="Where this one is at. The last stage counts as done on the project's progress bar."
                  value={u.stage}
                  onClick={(e) => e.stopPropagation()}
                  onKeyDown={(e) => e.stopPropagation()}
                  onChange={(e) => coreApi.setUnitStage(m.id, u.folder, e.target.value).catch((err) => toast(errorText(err), true))}
                >
                  {stageChoices(u.stage, stages).map((st) => (
                    <option key={st}>{st}</option>
                  ))}
                </select>
              </span>
              <span className="latest" role="gridcell">
                {latest ? (
                  <>
                    <span className="daw-tag" data-tip={dawName(daw)}>
                      {dawShort(daw)}
                    </span>
                    <span className="file">{latest.name}</span>
                  </>
                ) : (
                  <span className="muted">No session yet</span>
                )}
              </span>
              <span className="mono" role="gridcell">
                {latest ? versionLabel(latest.version) : ""}
              </span>
              <span role="gridcell">
                <span className={latest ? "lamp ok" : "lamp"} role="img" aria-label={latest ? "Has a session" : "No session"} />
              </span>
            </div>
          );
        })}
      </div>
      {project.units.length === 0 && (
        <p className="muted empty-note">
          No {unit}s yet. Add the first one below; each gets its own folder, and you can start a session for it in any DAW.
        </p>
      )}
      <form
        className="add-unit"
        onSubmit={(e) => {
          e.preventDefault();
          add();
        }}
      >
        <input
          type="text"
          placeholder={`Add a ${unit}…`}
          aria-label={`Add a ${unit}`}
          value={name}
          onChange={(e) => setName(e.target.value)}
        />
        <button className="btn" type="submit" disabled={!name.trim()} data-tip={`Adds the ${unit} with its own folder inside Sessions`}>
          Add
        </button>
      </form>
    </>
  );
}

function SessionsList({
  groups,
  selection,
  onSelect,
}: {
  groups: SessionGroup[];
  selection: string | null;
  onSelect: (path: string) => void;
}) {
  const openSession = useOpenSession();
  if (groups.length === 0)
    return <p className="muted empty-note">Every session in this project sits inside a track, cue or episode folder.</p>;
  return (
    <ul className="sessions" aria-label="Sessions">
      {groups.map((g) => (
        <li key={g.latest.path}>
          <button
            className={selection === g.latest.path ? "session-row on" : "session-row"}
            aria-pressed={selection === g.latest.path}
            onClick={() => onSelect(g.latest.path)}
            onDoubleClick={() => openSession(g.latest.path)}
          >
            <span className="daw-tag">{dawShort(g.daw)}</span>
            <span className="file">{g.latest.name}</span>
            <span className="dir muted" data-tip={g.latest.dir ?? ""}>
              {fileName(g.latest.dir ?? "")}
            </span>
            <span className="muted">{timeAgo(g.latest.modified)}</span>
            <span className="muted">
              {g.versions.length} save{g.versions.length === 1 ? "" : "s"}
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function BackupChip({ id }: { id: string }) {
  const toast = useToast();
  const [targets, setTargets] = useState<string[]>([]);
  const [rows, setRows] = useState<BackupRow[]>([]);
  const [running, setRunning] = useState<number | null>(null);
  const [tick, setTick] = useState(0);
  useEffect(() => {
    featureApi.backupTargets().then(setTargets, quietly("loading the backup targets"));
  }, []);
  useEffect(() => {
    featureApi.backupStatus(id).then(setRows, quietly("loading the backup status"));
  }, [id, tick]);
  useEvent("backup-progress", (payload) => {
    const p = payload;
    if (!p || p.projectId !== id) return;
    if (!p.done) {
      setRunning(p.filesCopied ?? 0);
      return;
    }
    setRunning(null);
    setTick((t) => t + 1);
    if (p.error) toast(`Backup failed: ${p.error}`, true);
    else toast(`Backed up (${p.filesCopied ?? 0} new or changed files)`);
  });
  const chip = backupChip(targets, rows, running, Date.now());
  if (chip.kind === "none")
    return (
      <span className="chip" data-tip="Add a backup drive in Settings">
        Not backed up
      </span>
    );
  return (
    <button
      className="chip chip-btn"
      data-tip={chip.tip}
      disabled={chip.disabled}
      onClick={() => {
        setRunning(0);
        featureApi.backupProject(id).catch((err) => {
          setRunning(null);
          toast(errorText(err), true);
        });
      }}
    >
      <span className={chip.lamp === "idle" ? "lamp" : `lamp ${chip.lamp}`} />
      {chip.text}
    </button>
  );
}
