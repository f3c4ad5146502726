// The parts of the new-project dialog, each drawn from the dialog's state.
import { BusyMeter, DAW_LABELS, Dialog, fileName } from "../shared";
import { blankEntry, dawHint, defaultDawTemplate, pathPreview, templateDefaults, unitHint, unitPlaceholder } from "./newProject";
import { ANOTHER, MANAGE } from "./useNewProject";
import type { NewProject } from "./useNewProject";

type PartProps = { p: NewProject };

const RATES = [44100, 48000, 88200, 96000, 192000];
const DEPTHS: [number, string][] = [
  [16, "16-bit"],
  [24, "24-bit"],
  [32, "32-bit float"],
];
const FRAME_RATES = ["23.976", "24", "25", "29.97", "29.97 DF", "30", "50", "59.94", "60"];

/** Said instead of the form while there is no library folder to create the project in. */
export function NoLibraryDialog({ onClose, onSettings }: { onClose: () => void; onSettings: () => void }) {
  return (
    <Dialog label="New project" onClose={onClose}>
      <h2 className="section-title">First, choose a library folder</h2>
      <p className="page-sub">New projects are created inside a library folder. Add one in Settings.</p>
      <div className="dialog-actions">
        <button className="btn" onClick={onClose}>
          Cancel
        </button>
        <button
          className="btn accent"
          onClick={() => {
            onClose();
            onSettings();
          }}
        >
          Go to Settings
        </button>
      </div>
    </Dialog>
  );
}

export function TemplateChoice({ p }: PartProps) {
  return (
    <>
      <div className="np-field">
        <span className="label" id="np-template">
          Template
        </span>
        <div className="pills" role="group" aria-labelledby="np-template">
          {p.templates.map((t) => (
            <button
              type="button"
              key={t.id}
              className={t.id === p.form.templateId ? "pill on" : "pill"}
              aria-pressed={t.id === p.form.templateId}
              data-tip={`${t.unitLabel}s${t.stages?.length ? `, stages ${t.stages.join(" → ")}` : ""}`}
              onClick={() => p.set({ templateId: t.id, ...templateDefaults(t) })}
            >
              {t.name}
            </button>
          ))}
        </div>
      </div>
    </>
  );
}

export function ClientAndName({ p }: PartProps) {
  return (
    <>
      <div className="np-grid">
        <label className="np-field">
          <span className="label">Client or artist</span>
          {/* The first field the keyboard lands on. */}
          <input type="text" list="np-clients" autoFocus value={p.form.client} onChange={(e) => p.set({ client: e.target.value })} />
          <datalist id="np-clients">
            {p.clients.map((c) => (
              <option key={c} value={c} />
            ))}
          </datalist>
        </label>
        <label className="np-field">
          <span className="label">Project name</span>
          <input type="text" value={p.form.name} onChange={(e) => p.set({ name: e.target.value })} />
        </label>
      </div>
    </>
  );
}

export function UnitsField({ p }: PartProps) {
  return (
    <>
      <div className="np-field">
        <label className="np-field">
          <span className="label">{p.unitLabel}s, one per line</span>
          <textarea
            rows={4}
            aria-describedby="np-units-hint"
            placeholder={unitPlaceholder(p.unitLabel)}
            value={p.form.units}
            onChange={(e) => p.set({ units: e.target.value })}
          />
        </label>
        <span className="hint" id="np-units-hint">
          {unitHint(p.lines.length, p.unitLabel, p.template?.numStyle)}
        </span>
      </div>
    </>
  );
}

export function TechnicalFields({ p }: PartProps) {
  return (
    <>
      <div className="np-grid three">
        <label className="np-field" data-tip="Used for new sessions and checked on files that arrive in the inbox">
          <span className="label">Sample rate</span>
          <select value={p.form.sampleRate} onChange={(e) => p.set({ sampleRate: Number(e.target.value) })}>
            {RATES.map((r) => (
              <option key={r} value={r}>
                {r / 1000} kHz
              </option>
            ))}
          </select>
        </label>
        <label className="np-field">
          <span className="label">Bit depth</span>
          <select value={p.form.bitDepth} onChange={(e) => p.set({ bitDepth: Number(e.target.value) })}>
            {DEPTHS.map(([v, l]) => (
              <option key={v} value={v}>
                {l}
              </option>
            ))}
          </select>
        </label>
        <label className="np-field">
          <span className="label">Due</span>
          <input type="date" value={p.form.due} onChange={(e) => p.set({ due: e.target.value })} />
        </label>
      </div>
      {(p.template?.category === "Film/TV" || !!p.template?.defaultLoudness) && (
        <div className="np-grid three">
          {p.template?.category === "Film/TV" && (
            <label className="np-field">
              <span className="label">Frame rate</span>
              <select value={p.form.frameRate} onChange={(e) => p.set({ frameRate: e.target.value })}>
                <option value="" />
                {FRAME_RATES.map((r) => (
                  <option key={r}>{r}</option>
                ))}
              </select>
            </label>
          )}
          <label className="np-field">
            <span className="label">Loudness target</span>
            <input type="text" placeholder="-16 LUFS-I" value={p.form.loudness} onChange={(e) => p.set({ loudness: e.target.value })} />
          </label>
        </div>
      )}
    </>
  );
}

export function DawChoice({ p }: PartProps) {
  return (
    <>
      <div className="np-grid">
        <div className="np-field">
        <label className="np-field" data-tip="The DAW each track starts in. You can start sessions in other DAWs per track later.">
          <span className="label">Start each {p.unitLabel.toLowerCase()} with a session in</span>
          <select
            aria-describedby="np-daw-hint"
            value={p.form.daw}
            onChange={(e) => p.set({ daw: e.target.value, dawTemplate: defaultDawTemplate(e.target.value, p.dawTemplates) })}
          >
            <option value="">No session, just folders</option>
            {Object.entries(DAW_LABELS).map(([key, l]) => (
              <option key={key} value={key}>
                {l.name}
              </option>
            ))}
          </select>
        </label>
        <span className="hint" id="np-daw-hint">
          {dawHint(p.form.daw, p.form.dawTemplate)}
        </span>
        </div>
        {p.form.daw && (
          <label className="np-field">
            <span className="label">Template</span>
            <select value={p.form.dawTemplate} onChange={(e) => p.chooseDawTemplate(e.target.value)}>
              <option value="">{blankEntry(p.form.daw)}</option>
              {p.forDaw.map((t) => (
                <option key={t.id} value={t.path}>
                  {t.name}
                  {t.isDefault ? " (default)" : ""}
                </option>
              ))}
              {p.chosenOther && <option value={p.form.dawTemplate}>{fileName(p.form.dawTemplate)}</option>}
              <option value={ANOTHER}>Another session file…</option>
              <option value={MANAGE}>Manage templates…</option>
            </select>
          </label>
        )}
      </div>
    </>
  );
}

export function LibraryChoice({ p }: PartProps) {
  return (
    <>
      {p.libraryRoots.length > 1 && (
        <label className="np-field">
          <span className="label">Library</span>
          <select value={p.form.root} onChange={(e) => p.set({ root: e.target.value })}>
            {p.libraryRoots.map((r) => (
              <option key={r.id} value={r.path}>
                {r.path}
              </option>
            ))}
          </select>
        </label>
      )}
    </>
  );
}

export function CreateFooter({ p, onClose }: PartProps & { onClose: () => void }) {
  return (
    <>
      {p.note && <p className="np-note">{p.note}</p>}
      {p.form.root && p.form.client.trim() && p.form.name.trim() && (
        <p
          className="np-path mono"
          data-tip="Where the project folder goes. Inside: Sessions (one folder per track), Media, References, Bounces and Deliverables."
        >
          {pathPreview(p.form.root, p.form.client, p.form.name)}
        </p>
      )}
      {p.error && (
        <p className="np-error" role="alert">
          {p.error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onClose}>
          Cancel
        </button>
        <button
          type="submit"
          className="btn accent"
          disabled={p.busy || p.blank || !p.form.root}
          data-tip={p.blank ? "Give it a name and a client first" : "Create the folders, and the first session for each track"}
        >
          {p.busy ? (
            <>
              <BusyMeter label="Creating" /> Creating…
            </>
          ) : (
            "Create project"
          )}
        </button>
      </div>
    </>
  );
}
