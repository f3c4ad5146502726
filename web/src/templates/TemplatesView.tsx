// DAW templates: the list by DAW, the "New template" menu, and the editor of
// the selected one (a REAPER track list, or a session kept as a file).
import { useCallback, useEffect, useState } from "react";
import {
  Icon,
  LoadingRegion,
  RowPlaceholders,
  chooseFile,
  dawName,
  dawShort,
  errorText,
  featureApi,
  useLiveStatus,
  useToast,
} from "../shared";
import type { DawTemplate } from "../shared";
import { protoolsSession, reaperProject } from "../shared/live";
import {
  BLANK_NAME,
  TEMPLATE_RATES,
  TRACK_COLOURS,
  addTrack,
  beatsFromText,
  blankSpec,
  groupByDaw,
  moveTrack,
  reaperSpecOf,
  removeTrack,
  selectionAfterLoad,
  setTrack,
  tempoFromText,
  toggleFolder,
} from "./rules";
import type { ReaperPreset, ReaperSpec } from "./rules";
import "./templates.css";

export function TemplatesView() {
  const toast = useToast();
  const fail = useCallback((err: unknown) => toast(errorText(err), true), [toast]);
  const live = useLiveStatus();
  const [list, setList] = useState<DawTemplate[]>([]);
  const [presets, setPresets] = useState<ReaperPreset[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [menu, setMenu] = useState(false);
  const [loaded, setLoaded] = useState(false);

  const load = useCallback(
    (focus?: string | null, clear = false) =>
      featureApi.dawTemplates().then(
        (answer) => {
          setList(answer);
          setLoaded(true);
          setSelected((current) => selectionAfterLoad(answer, clear ? null : current, focus));
        },
        (err) => {
          setLoaded(true);
          fail(err);
        },
      ),
    [fail],
  );
  useEffect(() => {
    void load();
    featureApi.reaperPresets().then(setPresets, fail);
  }, [load, fail]);

  const made = (what: Promise<DawTemplate>, text?: (t: DawTemplate) => string) => {
    setMenu(false);
    what.then((t) => {
      if (text) toast(text(t));
      void load(t.id);
    }, fail);
  };
  const openNow = !!reaperProject(live)?.path || !!protoolsSession(live)?.path;
  const current = list.find((t) => t.id === selected) ?? null;

  return (
    <section className="page templates" data-view="templates" aria-label="Templates">
      <header className="page-head">
        <div>
          <h1 className="page-title">Templates</h1>
          <p className="page-sub">The session each new track, cue or episode starts from, per DAW.</p>
        </div>
        <div className="tp-menu-wrap" onMouseLeave={() => setMenu(false)}>
            <button
              className="btn accent"
              aria-haspopup="menu"
              aria-expanded={menu}
              data-tip="Build a REAPER template here, or use a session of any DAW as a template"
              onClick={() => setMenu((m) => !m)}
            >
              <Icon name="plus" size={16} />
              New template
            </button>
            {menu && (
              <div className="tp-menu" role="menu" onKeyDown={(e) => e.key === "Escape" && setMenu(false)}>
                <button role="menuitem" onClick={() => made(featureApi.createReaperTemplate(BLANK_NAME, blankSpec()))}>
                  <span className="daw-tag">RPR</span>Blank REAPER template
                </button>
                {presets.map(([name, spec]) => (
                  <button key={name} role="menuitem" onClick={() => made(featureApi.createReaperTemplate(name, spec))}>
                    <span className="daw-tag">RPR</span>
                    {name}
                  </button>
                ))}
                <button
                  role="menuitem"
                  data-tip="Tolvane keeps a copy; new tracks start from it"
                  onClick={async () => {
                    setMenu(false);
                    const path = await chooseFile({ multiple: false, title: "Choose a session to use as a template" }).catch(() => null);
                    if (path) made(featureApi.importDawTemplate(path, null), (t) => `Added a ${dawName(t.daw)} template`);
                  }}
                >
                  From a session file (any DAW)…
                </button>
                <button
                  role="menuitem"
                  disabled={!openNow}
                  data-tip={openNow ? undefined : "Open a session in REAPER or Pro Tools"}
                  onClick={() => made(featureApi.dawTemplateFromOpen(null), (t) => `Saved the open session as a ${dawName(t.daw)} template`)}
                >
                  From the session open now
                </button>
              </div>
            )}
          </div>
      </header>
      {!loaded ? (
        <LoadingRegion label="Loading templates">
          <RowPlaceholders />
        </LoadingRegion>
      ) : list.length === 0 ? (
        <div className="empty-box">
          <h2 className="section-title">No templates yet</h2>
          <p>
            Build a REAPER template right here (tracks, colours, folders, tempo), or add a template session from any DAW. New projects can start every
            track from it.
          </p>
        </div>
      ) : (
        <div className="tp-layout">
          <nav className="tp-list" aria-label="Templates">
            {groupByDaw(list).map((g) => (
              <div key={g.daw} className="tp-group">
                <h2 className="label">{dawName(g.daw)}</h2>
                {g.items.map((t) => (
                  <button key={t.id} className={t.id === selected ? "tp-item on" : "tp-item"} aria-current={t.id === selected} onClick={() => setSelected(t.id)}>
                    <span className="daw-tag">{dawShort(t.daw)}</span>
                    <span className="tp-name">{t.name}</span>
                    {t.isDefault && <span className="tp-default">Default</span>}
                  </button>
                ))}
              </div>
            ))}
          </nav>
          {current && <Editor key={current.id} template={current} onReload={load} />}
        </div>
      )}
    </section>
  );
}

function Editor({ template, onReload }: { template: DawTemplate; onReload: (focus?: string | null, clear?: boolean) => Promise<void> }) {
  const toast = useToast();
  const fail = (err: unknown) => toast(errorText(err), true);
  const [name, setName] = useState(template.name);
  const [spec, setSpec] = useState<ReaperSpec | null>(() => structuredClone(reaperSpecOf(template)));
  const [changed, setChanged] = useState(false);
  const [colourMenu, setColourMenu] = useState<number | null>(null);
  const [tempoText, setTempoText] = useState(spec ? String(spec.tempo) : "");
  const [beatsText, setBeatsText] = useState(spec ? String(spec.beatsPerBar) : "");
  const daw = dawName(template.daw);
  const edit = (next: ReaperSpec) => {
    setSpec(next);
    setChanged(true);
  };

  const save = () => {
    const done = () => {
      setChanged(false);
      toast("Template saved");
      void onReload(template.id);
    };
    if (spec) featureApi.updateReaperTemplate(template.id, name, spec).then(done, fail);
    else featureApi.renameDawTemplate(template.id, name).then(done, fail);
  };
  const openFile = () => featureApi.openPath(template.path).catch(fail);

  return (
    <section className="tp-editor" aria-label={`Template ${template.name}`}>
      <div className="tp-head">
        <label className="tp-field">
          <span className="label">Name</span>
          <input
            type="text"
            value={name}
            onChange={(e) => {
              setName(e.target.value);
              setChanged(true);
            }}
          />
        </label>
        <div className="row">
          {!template.isDefault && (
            <button
              className="btn small"
              data-tip={`New ${daw} sessions start from this template`}
              onClick={() =>
                featureApi.setDefaultDawTemplate(template.id).then(() => {
                  toast("Now the default");
                  void onReload(template.id);
                }, fail)
              }
            >
              Make default
            </button>
          )}
          <button
            className="btn small"
            data-tip="Make a copy to change"
            onClick={() =>
              featureApi.duplicateDawTemplate(template.id).then(() => {
                toast("Duplicated");
                void onReload(template.id);
              }, fail)
            }
          >
            Duplicate
          </button>
          <button
            className="btn small ghost danger"
            data-tip="Move this template to the Trash. Sessions made from it aren't affected."
            onClick={() =>
              featureApi.deleteDawTemplate(template.id).then(() => {
                toast("Moved to the Trash");
                void onReload(null, true);
              }, fail)
            }
          >
            Delete
          </button>
        </div>
      </div>

      {spec ? (
        <>
          <div className="tp-spec">
            <label className="tp-field">
              <span className="label">Sample rate</span>
              <select value={spec.sampleRate} onChange={(e) => edit({ ...spec, sampleRate: Number(e.target.value) })}>
                {TEMPLATE_RATES.map((r) => (
                  <option key={r} value={r}>
                    {r / 1000} kHz
                  </option>
                ))}
              </select>
            </label>
            <label className="tp-field">
              <span className="label">Tempo (BPM)</span>
              <input
                type="number"
                min={20}
                max={999}
                step={0.01}
                value={tempoText}
                onChange={(e) => {
                  setTempoText(e.target.value);
                  edit({ ...spec, tempo: tempoFromText(e.target.value) });
                }}
                onBlur={() => setTempoText(String(spec.tempo))}
              />
            </label>
            <label className="tp-field">
              <span className="label">Beats per bar</span>
              <input
                type="number"
                min={1}
                max={32}
                step={1}
                value={beatsText}
                onChange={(e) => {
                  setBeatsText(e.target.value);
                  edit({ ...spec, beatsPerBar: beatsFromText(e.target.value) });
                }}
                onBlur={() => setBeatsText(String(spec.beatsPerBar))}
              />
            </label>
          </div>
          <h3 className="label">Tracks</h3>
          <ol className="plain-list tp-tracks">
            {spec.tracks.map((t, i) => (
              <li key={i} className={t.child ? "tp-track child" : "tp-track"}>
                <span className="mono tp-no">{i + 1}</span>
                <div className="tp-colour-wrap" onMouseLeave={() => colourMenu === i && setColourMenu(null)}>
                  <button
                    className="tp-swatch"
                    style={{ background: t.color || undefined }}
                    aria-label={`Colour of ${t.name}`}
                    aria-haspopup="menu"
                    aria-expanded={colourMenu === i}
                    data-tip="Track colour"
                    onClick={() => setColourMenu(colourMenu === i ? null : i)}
                  />
                  {colourMenu === i && (
                    <div className="tp-colours" role="menu">
                      {TRACK_COLOURS.map((c) => (
                        <button
                          key={c || "none"}
                          role="menuitem"
                          className={c ? "tp-swatch" : "tp-swatch none"}
                          style={{ background: c || undefined }}
                          aria-label={c || "No colour"}
                          onClick={() => {
                            edit(setTrack(spec, i, { color: c }));
                            setColourMenu(null);
                          }}
                        />
                      ))}
                    </div>
                  )}
                </div>
                <input type="text" aria-label={`Track ${i + 1} name`} value={t.name} onChange={(e) => edit(setTrack(spec, i, { name: e.target.value }))} />
                <button
                  className="btn small ghost"
                  aria-label="Toggle folder"
                  aria-pressed={t.child}
                  disabled={i === 0}
                  data-tip={t.child ? "Take out of folder" : "Put in the folder above"}
                  onClick={() => edit(toggleFolder(spec, i))}
                >
                  {t.child ? "⇤" : "⇥"}
                </button>
                <button className="btn small ghost icon-btn" aria-label="Move up" disabled={i === 0} onClick={() => edit(moveTrack(spec, i, -1))}>
                  <Icon name="up" size={14} />
                </button>
                <button
                  className="btn small ghost icon-btn"
                  aria-label="Move down"
                  disabled={i === spec.tracks.length - 1}
                  onClick={() => edit(moveTrack(spec, i, 1))}
                >
                  <Icon name="down" size={14} />
                </button>
                <button className="btn small ghost icon-btn" aria-label="Remove track" data-tip="Remove this track" onClick={() => edit(removeTrack(spec, i))}>
                  <Icon name="close" size={14} />
                </button>
              </li>
            ))}
          </ol>
          <div className="row">
            <button className="btn small" onClick={() => edit(addTrack(spec))}>
              <Icon name="plus" size={14} />
              Add track
            </button>
            <span className="hint">Indented tracks sit inside the folder track above them.</span>
          </div>
        </>
      ) : (
        <div className="muted-box tp-file">
          <p>
            This template is a {daw} session. Change its tracks, routing or plug-ins in {daw}: open it, edit, and save. New projects copy whatever is saved
            here.
          </p>
          <div className="row">
            <button className="btn small" data-tip={`Change it in ${daw}; saving there updates the template`} onClick={openFile}>
              Open in {daw}
            </button>
            <span className="mono">{template.file}</span>
          </div>
        </div>
      )}

      <footer className="tp-footer">
        {spec && (
          <button className="btn" data-tip="Add plug-ins, routing and the rest in REAPER, then save" onClick={openFile}>
            Open in REAPER
          </button>
        )}
        <span className="grow" />
        <button className="btn accent" disabled={!changed} data-tip={changed ? "Save the template" : "No changes yet"} onClick={save}>
          Save
        </button>
      </footer>
    </section>
  );
}
