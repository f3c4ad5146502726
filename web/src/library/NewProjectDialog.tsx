// The new-project dialog: a project template, client and name, the units,
// the technical settings and the DAW each unit starts in.
import { useEffect, useState } from "react";
import { BusyMeter, DAW_LABELS, Dialog, chooseFile, coreApi, errorText, featureApi, fileName, quietly } from "../shared";
import type { DawTemplate, ProjectSummary, ProjectTemplate, Root } from "../shared";
import {
  blankEntry,
  createInput,
  dawHint,
  defaultDawTemplate,
  folderOnlyNote,
  pathPreview,
  templateDefaults,
  unitHint,
  unitLines,
  unitPlaceholder,
} from "./newProject";
import type { Form } from "./newProject";

const RATES = [44100, 48000, 88200, 96000, 192000];
const DEPTHS: [number, string][] = [
  [16, "16-bit"],
  [24, "24-bit"],
  [32, "32-bit float"],
];
const FRAME_RATES = ["23.976", "24", "25", "29.97", "29.97 DF", "30", "50", "59.94", "60"];
const ANOTHER = "\u0000another";
const MANAGE = "\u0000manage";

export interface NewProjectProps {
  onClose: () => void;
  onCreated: (id: string) => void;
  onSettings: () => void;
  onTemplates: () => void;
}

export function NewProjectDialog({ onClose, onCreated, onSettings, onTemplates }: NewProjectProps) {
  const [templates, setTemplates] = useState<ProjectTemplate[]>([]);
  const [roots, setRoots] = useState<Root[] | null>(null);
  const [clients, setClients] = useState<string[]>([]);
  const [dawTemplates, setDawTemplates] = useState<DawTemplate[]>([]);
  const [form, setForm] = useState<Form>({
    templateId: "music-album",
    root: "",
    client: "",
    name: "",
    units: "",
    due: "",
    sampleRate: 48000,
    bitDepth: 24,
    frameRate: "",
    loudness: "",
    daw: "reaper",
    dawTemplate: "",
  });
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const set = (change: Partial<Form>) => setForm((f) => ({ ...f, ...change }));

  useEffect(() => {
    coreApi.listTemplates().then((t) => Array.isArray(t) && setTemplates(t), quietly("loading the project templates"));
    coreApi.listRoots().then(
      (r) => {
        const list = Array.isArray(r) ? r : [];
        setRoots(list);
        const first = list.find((x) => x.kind === "library");
        if (first) setForm((f) => (f.root ? f : { ...f, root: first.path }));
      },
      () => setRoots([]),
    );
    coreApi.listProjects().then(
      (p: ProjectSummary[]) =>
        Array.isArray(p) &&
        setClients([...new Set(p.map((x) => x.meta.client ?? "").filter(Boolean))].sort((a, b) => a.localeCompare(b))),
      quietly("loading the clients"),
    );
    // A failed template list is said in the dialog; the project can still be
    // made, without a DAW template.
    const listed = featureApi.dawTemplates().catch((err) => {
      setError(errorText(err));
      return [] as DawTemplate[];
    });
    Promise.all([coreApi.getSettings().catch(() => ({}) as Record<string, string>), listed]).then(
      ([settings, daws]) => {
        setDawTemplates(daws);
        const daw = settings?.["new.daw"] !== undefined ? settings["new.daw"] : "reaper";
        setForm((f) => ({ ...f, daw, dawTemplate: defaultDawTemplate(daw, daws) }));
      },
    );
  }, []);

  const template = templates.find((t) => t.id === form.templateId);
  const unitLabel = template?.unitLabel || "Track";
  const unit = unitLabel.toLowerCase();
  const libraryRoots = (roots ?? []).filter((r) => r.kind === "library");
  const lines = unitLines(form.units);
  const blank = !form.name.trim() || !form.client.trim();
  const filmOrLoud = template?.category === "Film/TV" || !!template?.defaultLoudness;
  const forDaw = dawTemplates.filter((t) => t.daw === form.daw);
  const chosenOther = form.dawTemplate && !forDaw.some((t) => t.path === form.dawTemplate);
  const note = folderOnlyNote(form.daw, form.dawTemplate, unitLabel);

  if (roots !== null && libraryRoots.length === 0)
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

  const create = async () => {
    setError("");
    setBusy(true);
    try {
      await coreApi.setSetting("new.daw", form.daw);
      const answer = await coreApi.createProject(createInput(form));
      onClose();
      onCreated(answer.id);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
    }
  };

  const chooseDawTemplate = async (value: string) => {
    if (value === MANAGE) {
      onClose();
      onTemplates();
    } else if (value === ANOTHER) {
      const path = await chooseFile({ title: "Choose a session to copy as each new session" });
      if (path) set({ dawTemplate: path });
    } else set({ dawTemplate: value });
  };

  return (
    <Dialog label="New project" wide onClose={onClose}>
      <form
        className="new-project"
        onSubmit={(e) => {
          e.preventDefault();
          if (!busy && !blank && form.root) create();
        }}
      >
        <h2 className="section-title">New project</h2>
        <div className="np-field">
          <span className="label" id="np-template">
            Template
          </span>
          <div className="pills" role="group" aria-labelledby="np-template">
            {templates.map((t) => (
              <button
                type="button"
                key={t.id}
                className={t.id === form.templateId ? "pill on" : "pill"}
                aria-pressed={t.id === form.templateId}
                data-tip={`${t.unitLabel}s${t.stages?.length ? `, stages ${t.stages.join(" → ")}` : ""}`}
                onClick={() => set({ templateId: t.id, ...templateDefaults(t) })}
              >
                {t.name}
              </button>
            ))}
          </div>
        </div>
        <div className="np-grid">
          <label className="np-field">
            <span className="label">Client or artist</span>
            {/* The first field the keyboard lands on. */}
            <input type="text" list="np-clients" autoFocus value={form.client} onChange={(e) => set({ client: e.target.value })} />
            <datalist id="np-clients">
              {clients.map((c) => (
                <option key={c} value={c} />
              ))}
            </datalist>
          </label>
          <label className="np-field">
            <span className="label">Project name</span>
            <input type="text" value={form.name} onChange={(e) => set({ name: e.target.value })} />
          </label>
        </div>
        <div className="np-field">
          <label className="np-field">
            <span className="label">{unitLabel}s, one per line</span>
            <textarea
              rows={4}
              aria-describedby="np-units-hint"
              placeholder={unitPlaceholder(unitLabel)}
              value={form.units}
              onChange={(e) => set({ units: e.target.value })}
            />
          </label>
          <span className="hint" id="np-units-hint">
            {unitHint(lines.length, unitLabel, template?.numStyle)}
          </span>
        </div>
        <div className="np-grid three">
          <label className="np-field" data-tip="Used for new sessions and checked on files that arrive in the inbox">
            <span className="label">Sample rate</span>
            <select value={form.sampleRate} onChange={(e) => set({ sampleRate: Number(e.target.value) })}>
              {RATES.map((r) => (
                <option key={r} value={r}>
                  {r / 1000} kHz
                </option>
              ))}
            </select>
          </label>
          <label className="np-field">
            <span className="label">Bit depth</span>
            <select value={form.bitDepth} onChange={(e) => set({ bitDepth: Number(e.target.value) })}>
              {DEPTHS.map(([v, l]) => (
                <option key={v} value={v}>
                  {l}
                </option>
              ))}
            </select>
          </label>
          <label className="np-field">
            <span className="label">Due</span>
            <input type="date" value={form.due} onChange={(e) => set({ due: e.target.value })} />
          </label>
        </div>
        {filmOrLoud && (
          <div className="np-grid three">
            {template?.category === "Film/TV" && (
              <label className="np-field">
                <span className="label">Frame rate</span>
                <select value={form.frameRate} onChange={(e) => set({ frameRate: e.target.value })}>
                  <option value="" />
                  {FRAME_RATES.map((r) => (
                    <option key={r}>{r}</option>
                  ))}
                </select>
              </label>
            )}
            <label className="np-field">
              <span className="label">Loudness target</span>
              <input type="text" placeholder="-16 LUFS-I" value={form.loudness} onChange={(e) => set({ loudness: e.target.value })} />
            </label>
          </div>
        )}
        <div className="np-grid">
          <div className="np-field">
          <label className="np-field" data-tip="The DAW each track starts in. You can start sessions in other DAWs per track later.">
            <span className="label">Start each {unit} with a session in</span>
            <select
              aria-describedby="np-daw-hint"
              value={form.daw}
              onChange={(e) => set({ daw: e.target.value, dawTemplate: defaultDawTemplate(e.target.value, dawTemplates) })}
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
            {dawHint(form.daw, form.dawTemplate)}
          </span>
          </div>
          {form.daw && (
            <label className="np-field">
              <span className="label">Template</span>
              <select value={form.dawTemplate} onChange={(e) => chooseDawTemplate(e.target.value)}>
                <option value="">{blankEntry(form.daw)}</option>
                {forDaw.map((t) => (
                  <option key={t.id} value={t.path}>
                    {t.name}
                    {t.isDefault ? " (default)" : ""}
                  </option>
                ))}
                {chosenOther && <option value={form.dawTemplate}>{fileName(form.dawTemplate)}</option>}
                <option value={ANOTHER}>Another session file…</option>
                <option value={MANAGE}>Manage templates…</option>
              </select>
            </label>
          )}
        </div>
        {libraryRoots.length > 1 && (
          <label className="np-field">
            <span className="label">Library</span>
            <select value={form.root} onChange={(e) => set({ root: e.target.value })}>
              {libraryRoots.map((r) => (
                <option key={r.id} value={r.path}>
                  {r.path}
                </option>
              ))}
            </select>
          </label>
        )}
        {note && <p className="np-note">{note}</p>}
        {form.root && form.client.trim() && form.name.trim() && (
          <p
            className="np-path mono"
            data-tip="Where the project folder goes. Inside: Sessions (one folder per track), Media, References, Bounces and Deliverables."
          >
            {pathPreview(form.root, form.client, form.name)}
          </p>
        )}
        {error && (
          <p className="np-error" role="alert">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button
            type="submit"
            className="btn accent"
            disabled={busy || blank || !form.root}
            data-tip={blank ? "Give it a name and a client first" : "Create the folders, and the first session for each track"}
          >
            {busy ? (
              <>
                <BusyMeter label="Creating" /> Creating…
              </>
            ) : (
              "Create project"
            )}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
