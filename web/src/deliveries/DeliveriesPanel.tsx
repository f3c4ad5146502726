// The project page's deliveries: the list of what was delivered, and the
// builder that makes a new delivery from a spec and the project's bounces.
import { useEffect, useState } from "react";
import {
  BusyMeter,
  CardPlaceholders,
  Icon,
  LoadingRegion,
  coreApi,
  errorText,
  featureApi,
  fileName,
  timeAgo,
  useEvent,
  useLiveStatus,
  useLoader,
  useToast,
} from "../shared";
import type { DeliverSpec, Delivery, DeliverySources } from "../shared";
import { isUnder, protoolsSession, reaperProject } from "../shared/live";
import { DeliveryCard } from "./DeliveryCard";
import { SpecEditor } from "./SpecEditor";
import {
  chosenSources,
  copyOfSpec,
  defaultChoices,
  footerLine,
  hasMp3,
  itemSummary,
  mixOptionText,
  mixesOf,
  newSpec,
  progressView,
  specUse,
  stemsOf,
} from "./rules";
import type { Progress, UnitChoice } from "./rules";
import "./deliveries.css";

export function DeliveriesPanel({ projectId, projectPath, unitLabel }: { projectId: string; projectPath: string; unitLabel: string }) {
  const list = useLoader(() => featureApi.deliveries(projectId), [projectId]);
  const [building, setBuilding] = useState(false);
  const [fresh, setFresh] = useState<string | null>(null);
  useEvent("deliveries-changed", list.reload);
  const deliveries = [...(list.data ?? [])].sort((a, b) => b.createdAt - a.createdAt);
  const open = () => setBuilding(true);

  return (
    <div className="dl-panel">
      <div className="dl-intro">
        <p className="page-sub">
          Make the files a client asked for from your bounces: formats, loudness, names, a delivery sheet and a zip. Each delivery is
          tracked here until it's approved.
        </p>
        {!building && (
          <button className="btn accent" data-tip="Pick a spec and the bounces; Tolvane checks loudness, converts and names every file" onClick={open}>
            <Icon name="plus" size={16} />
            New delivery
          </button>
        )}
      </div>
      {building && (
        <Builder
          projectId={projectId}
          projectPath={projectPath}
          unitLabel={unitLabel}
          onClose={() => setBuilding(false)}
          onMade={(d) => {
            setBuilding(false);
            setFresh(d.id);
            list.reload();
          }}
        />
      )}
      {list.data === null ? (
        <LoadingRegion label="Loading deliveries">
          <CardPlaceholders count={2} />
        </LoadingRegion>
      ) : deliveries.length === 0 && !building ? (
        <div className="empty-box">
          <h2 className="section-title">Nothing delivered yet</h2>
          <p>
            Bounce your mixes (or render them from REAPER or Pro Tools here), then make a delivery: a streaming release, a CD master, stems,
            broadcast loudness and more.
          </p>
          <button className="btn accent" data-tip="Pick a spec and the bounces; Tolvane checks loudness, converts and names every file" onClick={open}>
            New delivery
          </button>
        </div>
      ) : (
        <div className="dl-list">
          {deliveries.map((d) => (
            <DeliveryCard key={d.id} delivery={d} opened={d.id === fresh} fresh={d.id === fresh} />
          ))}
        </div>
      )}
    </div>
  );
}

function Builder({
  projectId,
  projectPath,
  unitLabel,
  onClose,
  onMade,
}: {
  projectId: string;
  projectPath: string;
  unitLabel: string;
  onClose: () => void;
  onMade: (d: Delivery) => void;
}) {
  const toast = useToast();
  const live = useLiveStatus();
  const specs = useLoader(() => featureApi.deliverSpecs(), []);
  const info = useLoader(() => featureApi.deliverInfo(), []);
  const [sources, setSources] = useState<DeliverySources | null>(null);
  const [choices, setChoices] = useState<Record<string, UnitChoice>>({});
  const [specId, setSpecId] = useState<string | null>(null);
  const [busy, setBusy] = useState<"render" | "run" | null>(null);
  const [progress, setProgress] = useState<Progress | null>(null);
  const [editing, setEditing] = useState<DeliverSpec | null>(null);

  const loadSources = () =>
    featureApi.deliverSources(projectId).then(
      (answer) => {
        setSources(answer);
        setChoices((earlier) => defaultChoices(answer.units ?? [], earlier));
      },
      (err) => toast(errorText(err), true),
    );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => void loadSources(), [projectId]);
  useEvent("deliver-progress", (p) => {
    if (p && typeof p === "object") setProgress(p as Progress);
  });

  const specList = specs.data ?? [];
  const spec = specList.find((sp) => sp.id === specId) ?? null;
  const use = specUse(spec);
  const units = sources?.units ?? [];
  const chosen = chosenSources(units, choices, spec);
  const anyBounce = units.some((u) => u.found.length > 0);

  const reaperPath = reaperProject(live)?.path ?? null;
  const ptPath = protoolsSession(live)?.path ?? null;
  const renderFrom = isUnder(reaperPath, projectPath)
    ? { daw: "REAPER", path: reaperPath ?? "", stems: true }
    : isUnder(ptPath, projectPath)
      ? { daw: "Pro Tools", path: ptPath ?? "", stems: false }
      : null;

  const render = async (stems: boolean) => {
    setBusy("render");
    try {
      const made = await featureApi.deliverRender(projectId, stems);
      const n = Array.isArray(made) ? made.length : 0;
      toast(`Rendered ${n} file${n === 1 ? "" : "s"} into ${(sources?.bouncesDir && fileName(sources.bouncesDir)) || "Bounces"}`);
      await loadSources();
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setBusy(null);
    }
  };
  const run = async () => {
    if (!spec) return;
    setBusy("run");
    setProgress(null);
    try {
      const made = await featureApi.deliverRun(projectId, spec.id, chosen);
      toast(
        made.problems > 0
          ? `Delivery made with ${made.problems} problem${made.problems === 1 ? "" : "s"} to look at`
          : "Delivery made; every check passed",
        made.problems > 0,
      );
      onMade(made);
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setBusy(null);
    }
  };
  const stop = () => featureApi.deliverCancel().catch((err) => toast(errorText(err), true));
  const makeTip = !spec
    ? "Choose a spec first"
    : chosen.length === 0
      ? "Choose at least one bounce"
      : "Make the files, a delivery sheet and (if the spec asks) a zip, in Deliverables";
  const made = progressView(progress);

  return (
    <section className="dl-builder" aria-label="New delivery">
      <div className="dl-step">
        <div className="dl-step-head">
          <h2 className="section-title">
            <span className="step-no">1</span>What does the client need?
          </h2>
          <button className="btn small" data-tip="Make your own spec: formats, sample rates, loudness, file names" onClick={() => setEditing(newSpec())}>
            New spec…
          </button>
        </div>
        {specs.data === null ? (
          <LoadingRegion label="Loading specs">
            <CardPlaceholders count={3} />
          </LoadingRegion>
        ) : (
          <div className="spec-grid" role="radiogroup" aria-label="Delivery spec">
            {specList.map((sp) => (
              <div
                key={sp.id}
                role="radio"
                tabIndex={0}
                aria-checked={sp.id === specId}
                aria-label={sp.name}
                className={sp.id === specId ? "spec-card on" : "spec-card"}
                onClick={() => setSpecId(sp.id)}
                onKeyDown={(e) => {
                  if (e.target !== e.currentTarget || (e.key !== "Enter" && e.key !== " ")) return;
                  e.preventDefault();
                  setSpecId(sp.id);
                }}
              >
                <div className="spec-card-head">
                  <span className="spec-name">{sp.name}</span>
                  <button
                    className="btn small ghost"
                    data-tip={sp.builtin ? "Copy this spec to change it" : "Edit spec"}
                    onClick={(e) => {
                      e.stopPropagation();
                      setEditing(sp.builtin ? copyOfSpec(sp) : structuredClone(sp));
                    }}
                  >
                    {sp.builtin ? "Copy" : "Edit"}
                  </button>
                </div>
                <div className="chips">
                  {sp.items.map((item, i) => (
                    <span key={i} className="chip" data-tip={item.label}>
                      {itemSummary(item)}
                    </span>
                  ))}
                </div>
                {sp.description && <p className="spec-desc">{sp.description}</p>}
              </div>
            ))}
          </div>
        )}
        {hasMp3(spec) && info.data && info.data.mp3 === false && (
          <div className="warn-box" role="note">
            The MP3 encoder (LAME) isn't installed, so this spec can't make its MP3 files yet. The installed application includes it; when
            running from source, install your system's LAME library (libmp3lame) or point TOLVANE_LAME at it.
          </div>
        )}
      </div>

      <div className="dl-step">
        <div className="dl-step-head">
          <h2 className="section-title">
            <span className="step-no">2</span>From which bounces?
          </h2>
          <div className="row">
            {renderFrom && (
              <>
                <button
                  className="btn small"
                  disabled={busy !== null}
                  data-tip={`Render ${fileName(renderFrom.path)} from ${renderFrom.daw} into the Bounces folder`}
                  onClick={() => render(false)}
                >
                  {busy === "render" ? "Rendering…" : `Render mix in ${renderFrom.daw}`}
                </button>
                {renderFrom.stems && (
                  <button className="btn small" disabled={busy !== null} data-tip="Each selected track in REAPER becomes a stem" onClick={() => render(true)}>
                    Render selected tracks as stems
                  </button>
                )}
              </>
            )}
            <button
              className="btn small ghost"
              data-tip="Bounce your mixes into this folder and they show up here"
              disabled={!sources}
              onClick={() => sources && coreApi.revealPath(sources.bouncesDir).catch((err) => toast(errorText(err), true))}
            >
              <Icon name="folder" size={14} />
              Show bounce folder
            </button>
          </div>
        </div>
        {!sources ? (
          <LoadingRegion label="Looking for bounces">
            <CardPlaceholders count={1} />
          </LoadingRegion>
        ) : !anyBounce ? (
          <p className="muted-box">
            No bounces found yet. Put mixes in {fileName(sources.bouncesDir) || "Bounces"} (stems in a Stems folder inside it), named after each{" "}
            {unitLabel.toLowerCase()}
            {renderFrom ? `, or render from ${renderFrom.daw} above` : ""}.
          </p>
        ) : (
          <ul className="plain-list dl-units">
            {units.map((unit) => {
              const mixes = mixesOf(unit);
              const stems = stemsOf(unit);
              const choice = choices[unit.name] ?? { mix: null, stems: false };
              const set = (next: UnitChoice) => setChoices((c) => ({ ...c, [unit.name]: next }));
              return (
                <li key={unit.folder || unit.name} className="dl-unit">
                  <span className="mono num-col">{unit.number}</span>
                  <span className="dl-unit-name">{unit.name}</span>
                  {use.mix && (
                    <select
                      aria-label={`Mix for ${unit.name}`}
                      data-tip="Which bounce of this track to deliver. Newest first."
                      value={choice.mix ?? ""}
                      onChange={(e) => set({ ...choice, mix: e.target.value || null })}
                    >
                      <option value="">{mixes.length ? "Leave out" : "No mix found"}</option>
                      {mixes.map((m) => (
                        <option key={m.path} value={m.path}>
                          {mixOptionText(m, timeAgo(m.modified))}
                        </option>
                      ))}
                    </select>
                  )}
                  {use.stems && (
                    <label className="check">
                      <input
                        type="checkbox"
                        disabled={stems.length === 0}
                        checked={stems.length > 0 && choice.stems}
                        onChange={(e) => set({ ...choice, stems: e.target.checked })}
                      />
                      {stems.length ? `${stems.length} stem${stems.length === 1 ? "" : "s"}` : "No stems"}
                    </label>
                  )}
                </li>
              );
            })}
          </ul>
        )}
      </div>

      <footer className="dl-footer">
        {busy === "run" ? (
          <div className="dl-progress" role="status" aria-live="polite">
            <div className="dl-progress-line">
              <BusyMeter />
              <b>{made.line}</b>
              <span className="dl-current">{made.current}</span>
            </div>
            <div className="bar" role="progressbar" aria-label="Delivery progress" aria-valuenow={made.percent} aria-valuemin={0} aria-valuemax={100}>
              <i style={{ width: `${made.percent}%` }} />
            </div>
          </div>
        ) : (
          <p className="dl-footer-line">{footerLine(spec, chosen, sources?.deliverablesDir ?? null)}</p>
        )}
        <div className="row">
          {busy === "run" ? (
            <button className="btn" data-tip="Stop after the current file. Files already made are kept." onClick={stop}>
              Stop
            </button>
          ) : (
            <button className="btn ghost" onClick={onClose}>
              Cancel
            </button>
          )}
          <button className="btn accent" data-tip={makeTip} disabled={!spec || chosen.length === 0 || busy !== null} onClick={run}>
            Make delivery
          </button>
        </div>
      </footer>

      {editing && (
        <SpecEditor
          spec={editing}
          onClose={() => setEditing(null)}
          onSaved={(saved) => {
            setEditing(null);
            setSpecId(saved.id);
            specs.reload();
          }}
          onDeleted={() => {
            setEditing(null);
            setSpecId(null);
            specs.reload();
          }}
        />
      )}
    </section>
  );
}
