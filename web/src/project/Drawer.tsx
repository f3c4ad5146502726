// The drawer of one unit or session group: open and save, the version tape,
// history, notes, media health and the session's contents.
import { useEffect, useRef, useState } from "react";
import {
  BusyMeter,
  Icon,
  Segmented,
  coreApi,
  countOf,
  dawName,
  errorText,
  featureApi,
  fileName,
  timeAgo,
  useLoader,
  useOpenSession,
  useToast,
  versionLabel,
} from "../shared";
import type { ConvertTarget, GatherMode, HistoryEntry, Note, ProjectDetail, SegmentOption, SessionGroup, SessionRow, Unit } from "../shared";
import {
  contentsFacts,
  contentsLine,
  gatherExplanation,
  gatherToast,
  historySummary,
  mediaHeading,
  noteLabel,
  openState,
  saveVersionTip,
  tapeTick,
} from "./rules";
import type { LiveFacts } from "./rules";
import { StartPanel, StartingSessionOffer } from "./StartPanel";

export interface DrawerProps {
  project: ProjectDetail;
  index: number;
  live: LiveFacts;
  running: string[];
  unit: Unit | null;
  group: SessionGroup | null;
}

const HISTORY_SHOWN = 4;
const NOTES_SHOWN = 6;
const MISSING_SHOWN = 12;
const GATHER_MODES: SegmentOption<GatherMode>[] = [
  { value: "moveUnshared", label: "Move (copy shared)", tip: "Move files only this session uses; copy anything other sessions also use" },
  { value: "copy", label: "Copy all", tip: "Copy everything and leave the originals where they are" },
];

export function Drawer({ project, index, live, running, unit, group }: DrawerProps) {
  const toast = useToast();
  const m = project.meta;
  const label = unit ? `${m.unitLabel || "Track"} ${unit.number}` : group ? dawName(group.daw) : "";
  const title = unit ? unit.name : (group?.baseName ?? "");
  const folder = unit
    ? [project.path, m.sessionsFolder, unit.folder].filter(Boolean).join("/")
    : (group?.latest.dir ?? "");
  const state = group ? openState(group, live) : null;
  const [note, setNote] = useState("");
  const [saving, setSaving] = useState(false);
  const openSession = useOpenSession();
  const fail = (err: unknown) => toast(errorText(err), true);

  const saveVersion = () => {
    setSaving(true);
    featureApi
      .liveAction("save_version", { note })
      .then((a) => {
        toast(a.message, !a.ok);
        if (a.ok) setNote("");
      }, fail)
      .finally(() => setSaving(false));
  };

  return (
    <aside className="drawer" aria-label={`${label} ${title}`.trim()}>
      <header className="drawer-head">
        <span className="label">{label}</span>
        <h2 className="section-title">{title}</h2>
        <p className="muted">
          {group
            ? `${group.latest.name} · ${dawName(group.daw)}${state?.open ? " · open now" : ""}`
            : "No session in this folder yet"}
        </p>
      </header>
      <div className="drawer-actions">
        {group ? (
          <>
            <button
              className="btn accent"
              data-tip={`Open ${group.latest.name} in ${dawName(group.daw)}`}
              onClick={() => openSession(group.latest.path)}
            >
              <Icon name="play" size={14} />
              Open {versionLabel(group.latest.version)}
            </button>
            <button className="btn" disabled={!state?.canSave || saving} data-tip={saveVersionTip(state!)} onClick={saveVersion}>
              Save new version
            </button>
            <ConvertButton path={group.latest.path} />
          </>
        ) : (
          <button
            className="btn"
            data-tip="Show this track's folder in Finder or Explorer"
            onClick={() => coreApi.revealPath(folder).catch((err) => toast(errorText(err), true))}
          >
            <Icon name="folder" size={16} />
            Show folder
          </button>
        )}
      </div>
      {unit && !group && <StartPanel project={project} unit={unit} folder={folder} running={running} />}
      {unit && group && group.daw !== "reaper" && <StartingSessionOffer daw={group.daw} path={group.latest.path} />}
      {group && <GroupBoxes group={group} index={index} live={live} open={state?.open === true} note={note} setNote={setNote} />}
    </aside>
  );
}

type VersionNotes = ReturnType<typeof useVersionNotes>;

function useVersionNotes(group: SessionGroup, index: number) {
  const paths = group.versions.map((v) => v.path);
  const key = paths.join("\n");
  return useLoader(() => coreApi.sessionNotes(paths), [index, key]);
}

/** The boxes of a session group; the tape and the notes share one load of the versions' notes. */
function GroupBoxes({
  group,
  index,
  live,
  open,
  note,
  setNote,
}: {
  group: SessionGroup;
  index: number;
  live: LiveFacts;
  open: boolean;
  note: string;
  setNote: (t: string) => void;
}) {
  const notes = useVersionNotes(group, index);
  return (
    <>
      <VersionTape group={group} notes={notes} />
      <History latest={group.latest} index={index} />
      <Notes group={group} notes={notes} open={open} note={note} setNote={setNote} />
      {group.daw === "reaper" && <MediaBox latest={group.latest} index={index} open={live.reaperPath === group.latest.path} />}
      {group.daw === "pro-tools" ? (
        <ProToolsContents latest={group.latest} live={live} />
      ) : (
        <Contents latest={group.latest} daw={group.daw} />
      )}
    </>
  );
}

function VersionTape({ group, notes: loaded }: { group: SessionGroup; notes: VersionNotes }) {
  const openSession = useOpenSession();
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(360);
  useEffect(() => {
    const el = box.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setWidth(el.clientWidth || 360));
    observer.observe(el);
    setWidth(el.clientWidth || 360);
    return () => observer.disconnect();
  }, []);
  const notes = loaded.data ?? [];
  const firstNote = (path: string): Note | undefined => notes.find((n) => n.sessionPath === path);
  const versions = [...group.versions].reverse();
  const n = versions.length;
  const oldest = versions[0];
  const newest = versions[n - 1];
  return (
    <section className="tape-box" aria-label="Version tape">
      <div className="box-head">
        <h3>Version tape</h3>
        <span className="muted">{countOf(n, "version")}</span>
      </div>
      <div className="tape" ref={box}>
        <div className="rule" />
        {versions.map((v, i) => {
          const noteOf = firstNote(v.path);
          const isNewest = i === n - 1;
          const tick = tapeTick(i, n, width, isNewest || noteOf !== undefined);
          const tip = [versionLabel(v.version), timeAgo(v.modified), ...(noteOf ? [noteOf.body] : [])].join(" · ");
          const text = isNewest ? versionLabel(v.version) : noteOf ? noteLabel(noteOf) : null;
          return (
            <div key={v.path}>
              {text && (
                <span className={`tick-label ${tick.align}${isNewest ? " newest" : ""}`} style={{ left: tick.x }}>
                  {text}
                </span>
              )}
              <button
                className={`tick${tick.tall ? " tall" : ""}${isNewest ? " newest" : noteOf ? " noted" : ""}`}
                style={{ left: tick.x - 1 }}
                aria-label={`Open ${v.name}`}
                data-tip={tip}
                onClick={() => openSession(v.path)}
              />
            </div>
          );
        })}
        <span className="tape-end left">
          {versionLabel(oldest?.version)} · {timeAgo(oldest?.modified)}
        </span>
        {n > 1 && <span className="tape-end right">{versionLabel(newest?.version)}</span>}
      </div>
    </section>
  );
}

/** Reloads when the path or the modification time of the latest version changes. */
const latestKey = (latest: SessionRow) => `${latest.path}\n${latest.modified ?? 0}`;

function History({ latest, index }: { latest: SessionRow; index: number }) {
  const toast = useToast();
  const [all, setAll] = useState(false);
  const { data, loading } = useLoader(() => featureApi.historyList(latest.path), [index, latestKey(latest)]);
  if (loading && !data)
    return (
      <p className="muted small" role="status">
        Loading save history
      </p>
    );
  const entries: HistoryEntry[] = data ?? [];
  if (entries.length === 0) return null;
  const shown = all ? entries : entries.slice(0, HISTORY_SHOWN);
  return (
    <section className="history" aria-label="History">
      <div className="box-head">
        <h3>History</h3>
        <span className="muted">{historySummary(entries)}</span>
      </div>
      <ul>
        {shown.map((e) => (
          <li key={e.path}>
            <span className="when muted">{timeAgo(e.at)}</span>
            <span className="name" data-tip={e.path}>
              {e.name}
            </span>
            {e.source !== "Tolvane" ? (
              <span className="daw-tag" data-tip={`Backup made by ${e.source}`}>
                {e.source}
              </span>
            ) : (
              <span />
            )}
            {e.restorable ? (
              <button
                className="btn small"
                data-tip="Adds this as the next version; nothing is overwritten"
                onClick={() =>
                  featureApi.historyRestore(e.path, latest.path).then(
                    (p) => toast(`Restored as ${fileName(String(p))}`),
                    (err) => toast(errorText(err), true),
                  )
                }
              >
                Restore
              </button>
            ) : (
              <button
                className="btn small"
                data-tip="Logic restores these itself: File › Revert to"
                onClick={() => coreApi.revealPath(e.path).catch((err) => toast(errorText(err), true))}
              >
                Show
              </button>
            )}
          </li>
        ))}
      </ul>
      {entries.length > HISTORY_SHOWN && (
        <button className="link" data-tip="Every save Tolvane and your DAW have kept for this session" onClick={() => setAll(!all)}>
          {all ? "Show fewer" : `Show all ${entries.length}`}
        </button>
      )}
    </section>
  );
}

function Notes({
  group,
  notes,
  open,
  note,
  setNote,
}: {
  group: SessionGroup;
  notes: VersionNotes;
  open: boolean;
  note: string;
  setNote: (t: string) => void;
}) {
  const toast = useToast();
  const versionOf = new Map(group.versions.map((v) => [v.path, v.version]));
  const add = () =>
    coreApi.addNote(group.latest.path, note, null).then(() => {
      setNote("");
      notes.reload();
    }, (err) => toast(errorText(err), true));
  const list = (notes.data ?? []).slice(0, NOTES_SHOWN);
  return (
    <section className="notes" aria-label="Notes">
      <div className="box-head">
        <h3>Notes</h3>
      </div>
      <textarea
        aria-label="Note"
        rows={2}
        placeholder={open ? "Note for the next version, or a note on this one" : "Add a note to this version"}
        value={note}
        onChange={(e) => setNote(e.target.value)}
      />
      <button
        className="btn small"
        disabled={!note.trim()}
        data-tip="Pin this note to the latest version. Notes show on the version tape and in the assistant."
        onClick={add}
      >
        Add note
      </button>
      {notes.loading && !notes.data ? (
        <p className="muted small">Loading notes</p>
      ) : list.length === 0 ? (
        <p className="muted small">No notes yet.</p>
      ) : (
        <ul>
          {list.map((n) => (
            <li key={n.id}>
              <span className="mono muted">{versionLabel(versionOf.get(n.sessionPath))}</span>
              <span>{n.body || n.tag}</span>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function MediaBox({ latest, index, open }: { latest: SessionRow; index: number; open: boolean }) {
  const toast = useToast();
  const [mode, setMode] = useState<GatherMode>("moveUnshared");
  const [busy, setBusy] = useState(false);
  const [missingOpen, setMissingOpen] = useState(false);
  const report = useLoader(() => featureApi.mediaReport(latest.path, true), [index, latest.path]);
  if (report.loading && !report.data)
    return (
      <p className="muted small" role="status">
        Checking media
      </p>
    );
  if (report.error) return <p className="muted small">{report.error}</p>;
  const r = report.data;
  if (!r) return null;
  const head = mediaHeading(r);
  const missing = r.files.filter((f) => !f.exists);
  const gather = () => {
    setBusy(true);
    featureApi
      .mediaGather(latest.path, mode, true)
      .then((a) => toast(gatherToast(a)), (err) => toast(errorText(err), true))
      .finally(() => {
        setBusy(false);
        report.reload();
      });
  };
  return (
    <section className={r.outside > 0 ? "media-box outside" : "media-box"} aria-label="Media">
      <div className="box-head">
        <span className={`lamp ${head.lamp}`} />
        <h3>{head.text}</h3>
      </div>
      {r.outside > 0 && (
        <>
          <p className="small">{gatherExplanation(r)}</p>
          {r.outside - r.shared - r.protected > 0 && (
            <Segmented<GatherMode>
              label="How to gather"
              options={GATHER_MODES}
              value={mode}
              onChoose={setMode}
            />
          )}
          <div className="row">
            <button
              className="btn accent small"
              disabled={busy}
              data-tip="Bring outside files into the project's media folder and relink every version. Undo it from Settings › Changes made by Tolvane."
              onClick={gather}
            >
              {busy ? (
                <>
                  <BusyMeter label="Gathering" /> Gathering…
                </>
              ) : (
                "Gather into project"
              )}
            </button>
            {open && <span className="muted small">REAPER reloads the project afterwards.</span>}
          </div>
        </>
      )}
      {missing.length > 0 && (
        <>
          <button className="link" data-tip="Files this session points to that aren't on disk" onClick={() => setMissingOpen(!missingOpen)}>
            {countOf(missing.length, "missing file")} {missingOpen ? "▴" : "▾"}
          </button>
          {missingOpen && (
            <ul className="small">
              {missing.slice(0, MISSING_SHOWN).map((f) => (
                <li key={f.resolved} data-tip={f.resolved}>
                  {fileName(f.resolved)}
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}

function Contents({ latest, daw }: { latest: SessionRow; daw: string }) {
  const [showMissing, setShowMissing] = useState(false);
  const { data, error, loading } = useLoader(() => coreApi.parseSession(latest.path), [latestKey(latest)]);
  if (loading && !data)
    return (
      <p className="muted small" role="status">
        Reading the session
      </p>
    );
  if (error) return <p className="muted small">{error}</p>;
  if (!data) return null;
  const missing = data.media.filter((f) => !f.exists);
  const mediaRow = daw !== "reaper" && (daw !== "audacity" || data.media.length > 0);
  return (
    <section className="contents" aria-label="Session contents">
      {mediaRow && (
        <div className="fact">
          <span className={missing.length ? "lamp fault" : "lamp ok"} />
          {missing.length
            ? `${missing.length} of ${data.media.length} media files missing`
            : `${countOf(data.media.length, "media file")} online`}
          {missing.length > 0 && (
            <button className="link" data-tip="List the files this session can't find" onClick={() => setShowMissing(!showMissing)}>
              {showMissing ? "Hide" : "Show"}
            </button>
          )}
        </div>
      )}
      {showMissing && (
        <ul className="small">
          {missing.slice(0, MISSING_SHOWN).map((f) => (
            <li key={f.path} data-tip={f.path}>
              {fileName(f.path)}
            </li>
          ))}
        </ul>
      )}
      <div className="fact">
        <span className="lamp ok" />
        {contentsLine(data)}
        {contentsFacts(data).map((f) => (
          <span key={f} className="chip">
            {f}
          </span>
        ))}
      </div>
    </section>
  );
}

function ProToolsContents({ latest, live }: { latest: SessionRow; live: LiveFacts }) {
  const isOpen = live.protoolsPath === latest.path;
  const [list, setList] = useState(false);
  const { data, error, loading } = useLoader(
    () => (isOpen ? featureApi.protoolsSessionInfo(latest.path) : Promise.resolve(null)),
    [isOpen, latest.path],
  );
  if (!isOpen) return <p className="muted small">Open this session in Pro Tools to see its tracks, media and plug-ins here.</p>;
  if (loading && !data)
    return (
      <p className="muted small" role="status">
        Reading the session in Pro Tools
      </p>
    );
  if (error) return <p className="muted small">{error}</p>;
  if (!data) return null;
  const offline = data.media.filter((f) => !f.online).length;
  const inactive = data.tracks.filter((t) => t.inactive).length;
  const instances = data.plugins.reduce((sum, p) => sum + p.instances, 0);
  return (
    <section className="contents" aria-label="Session contents">
      <div className="fact">
        <span className={offline ? "lamp fault" : "lamp ok"} />
        {offline ? `${offline} of ${data.media.length} media files offline` : `${countOf(data.media.length, "media file")} online`}
      </div>
      <div className="fact">
        <span className="lamp ok" />
        {countOf(data.tracks.length, "track")}
        {inactive > 0 && ` (${inactive} inactive)`} · {countOf(data.plugins.length, "plug-in")}
        {instances > data.plugins.length && `, ${instances} instances`}
        <button className="link" data-tip="List every plug-in this session uses" onClick={() => setList(!list)}>
          {list ? "Hide" : "List"}
        </button>
      </div>
      {list && (
        <ul className="small">
          {data.plugins.map((p) => (
            <li key={`${p.manufacturer}/${p.name}`}>
              {p.name} <span className="muted">{p.manufacturer}</span> ×{p.instances}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function ConvertButton({ path }: { path: string }) {
  const toast = useToast();
  const [open, setOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const targets = useLoader(() => featureApi.convertTargets(path).catch((): ConvertTarget[] => []), [path]);
  const list = targets.data ?? [];
  if (list.length === 0) return null;
  const convert = (format: ConvertTarget["format"]) => {
    setOpen(false);
    setBusy(true);
    featureApi
      .convertProject(path, format, true)
      .then((r) => {
        let text = `Converted: ${countOf(r.tracks, "track")}, ${r.audioClips} audio and ${r.midiClips} MIDI clip${r.midiClips === 1 ? "" : "s"}`;
        if (r.warnings.length > 0) text += `. Note: ${r.warnings[0]}`;
        toast(text);
        coreApi.revealPath(r.output).catch((err) => toast(errorText(err), true));
      }, (err) => toast(errorText(err), true))
      .finally(() => setBusy(false));
  };
  return (
    <div className="menu-anchor" onMouseLeave={() => setOpen(false)}>
      <button
        className="btn icon-btn"
        aria-label="Convert to another format"
        aria-expanded={open}
        data-tip="Convert to another DAW format"
        disabled={busy}
        onClick={() => setOpen(!open)}
      >
        <Icon name="convert" size={16} />
      </button>
      {open && (
        <div className="menu" role="menu" aria-label="Convert to">
          <span className="label">Convert to</span>
          {list.map((t) => (
            <button key={t.format} role="menuitem" data-tip="Writes a new file next to this session; the original isn't touched" onClick={() => convert(t.format)}>
              {t.label}
            </button>
          ))}
          <p className="muted small">
            Tracks, audio and MIDI clips, fades, volume, pan, tempo and markers carry over. Plug-ins and automation don't.
          </p>
        </div>
      )}
    </div>
  );
}
