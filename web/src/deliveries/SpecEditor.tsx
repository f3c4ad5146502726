// The spec editor: a spec's name, the files it makes, their names and the zip.
import { useState } from "react";
import { Dialog, Icon, errorText, featureApi, useToast } from "../shared";
import type { AppliesTo, DeliverItem, DeliverSpec, FileFormat } from "../shared";
import {
  BIT_RATES,
  addItem,
  bitChoices,
  loudnessMode,
  numberFromText,
  rateChoices,
  rateText,
  targetFromText,
  withFormat,
  withLoudnessMode,
} from "./rules";
import type { LoudnessMode } from "./rules";

const USES: [AppliesTo, string][] = [
  ["mix", "Mixes"],
  ["stems", "Stems"],
  ["all", "Mixes and stems"],
];
const FORMATS: [FileFormat, string][] = [
  ["wav", "WAV"],
  ["aiff", "AIFF"],
  ["flac", "FLAC"],
  ["mp3", "MP3"],
];
/** The option whose value a select now shows, typed as the options are. */
function chosen<T extends string>(options: [T, string][], value: string): T | undefined {
  return options.find(([v]) => v === value)?.[0];
}

const MODES: [LoudnessMode, string][] = [
  ["none", "No loudness rule"],
  ["check", "Check only"],
  ["normalize", "Normalize"],
];

export function SpecEditor({
  spec: initial,
  onClose,
  onSaved,
  onDeleted,
}: {
  spec: DeliverSpec;
  onClose: () => void;
  onSaved: (saved: DeliverSpec) => void;
  onDeleted: () => void;
}) {
  const toast = useToast();
  const [spec, setSpec] = useState<DeliverSpec>(initial);
  const [busy, setBusy] = useState(false);
  const setItem = (i: number, item: DeliverItem) =>
    setSpec((sp) => ({ ...sp, items: sp.items.map((it, k) => (k === i ? item : it)) }));
  const removeItem = (i: number) => setSpec((sp) => ({ ...sp, items: sp.items.filter((_, k) => k !== i) }));

  const save = async () => {
    setBusy(true);
    try {
      const saved = await featureApi.deliverSaveSpec(spec);
      toast(`Saved “${saved?.name ?? spec.name}”`);
      onSaved(saved ?? spec);
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setBusy(false);
    }
  };
  const remove = async () => {
    setBusy(true);
    try {
      await featureApi.deliverDeleteSpec(spec.id);
      onDeleted();
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setBusy(false);
    }
  };
  const title = initial.id ? "Edit spec" : "New delivery spec";

  return (
    <Dialog label={title} wide onClose={onClose}>
      <h2 className="section-title">{title}</h2>
      <div className="spec-fields">
        <label>
          <span className="label">Name</span>
          <input type="text" placeholder="Label X masters" value={spec.name} onChange={(e) => setSpec({ ...spec, name: e.target.value })} />
        </label>
        <label>
          <span className="label">What it's for</span>
          <input
            type="text"
            placeholder="Shown under the name"
            value={spec.description}
            onChange={(e) => setSpec({ ...spec, description: e.target.value })}
          />
        </label>
      </div>
      <h3 className="label spec-sub">Files to make</h3>
      <ul className="plain-list spec-items">
        {spec.items.map((item, i) => (
          <ItemRow key={i} item={item} onChange={(next) => setItem(i, next)} onRemove={spec.items.length > 1 ? () => removeItem(i) : null} />
        ))}
      </ul>
      <button className="btn small" onClick={() => setSpec(addItem(spec))}>
        <Icon name="plus" size={14} />
        Add a file
      </button>
      <div className="spec-fields">
        <label>
          <span className="label">File names</span>
          <input type="text" className="mono" value={spec.naming} onChange={(e) => setSpec({ ...spec, naming: e.target.value })} />
        </label>
        <label>
          <span className="label">Stem names</span>
          <input type="text" className="mono" value={spec.stemNaming} onChange={(e) => setSpec({ ...spec, stemNaming: e.target.value })} />
        </label>
      </div>
      <p className="hint">You can use {"{n} {title} {item} {stem} {project} {client} {sr} {bits} {kbps} {format} {date} {rev}"}.</p>
      <label className="check">
        <input type="checkbox" checked={spec.zip} onChange={(e) => setSpec({ ...spec, zip: e.target.checked })} />
        Also make one zip with everything
      </label>
      <div className="dialog-actions">
        {initial.id && !initial.builtin && (
          <button className="btn ghost danger" disabled={busy} onClick={remove}>
            Delete spec
          </button>
        )}
        <span className="grow" />
        <button className="btn" disabled={busy} onClick={onClose}>
          Cancel
        </button>
        <button className="btn accent" disabled={busy} onClick={save}>
          Save spec
        </button>
      </div>
    </Dialog>
  );
}

function ItemRow({ item, onChange, onRemove }: { item: DeliverItem; onChange: (item: DeliverItem) => void; onRemove: (() => void) | null }) {
  const rule = item.loudness;
  return (
    <li className="spec-item">
      <div className="spec-row">
        <input type="text" aria-label="Label" value={item.label} onChange={(e) => onChange({ ...item, label: e.target.value })} />
        <select
          aria-label="Made from"
          data-tip="Make this file from mixes, stems or both"
          value={item.appliesTo}
          onChange={(e) => {
            const appliesTo = chosen(USES, e.target.value);
            if (appliesTo) onChange({ ...item, appliesTo });
          }}
        >
          {USES.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
        <select
          aria-label="Format"
          data-tip="File format"
          value={item.format}
          onChange={(e) => {
            const format = chosen(FORMATS, e.target.value);
            if (format) onChange(withFormat(item, format));
          }}
        >
          {FORMATS.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
        <select
          aria-label="Sample rate"
          data-tip="Converted with high-quality resampling when it differs from the bounce"
          value={item.sampleRate ?? ""}
          onChange={(e) => onChange({ ...item, sampleRate: e.target.value === "" ? null : Number(e.target.value) })}
        >
          <option value="">Keep rate</option>
          {rateChoices(item.format).map((r) => (
            <option key={r} value={r}>
              {rateText(r)}
            </option>
          ))}
        </select>
        {item.format === "mp3" ? (
          <select aria-label="Bit rate" value={item.kbps ?? 320} onChange={(e) => onChange({ ...item, kbps: Number(e.target.value) })}>
            {BIT_RATES.map((k) => (
              <option key={k} value={k}>
                {k} kbps
              </option>
            ))}
          </select>
        ) : (
          <select
            aria-label="Bit depth"
            data-tip="Dithered when going down in bits"
            value={item.bits ?? 24}
            onChange={(e) => onChange({ ...item, bits: Number(e.target.value) })}
          >
            {bitChoices(item.format).map((b) => (
              <option key={b} value={b}>
                {b === 32 ? "32-bit float" : `${b}-bit`}
              </option>
            ))}
          </select>
        )}
        <select
          aria-label="Loudness"
          data-tip="Normalize to a loudness target (never limited; flagged if the peak ceiling stops it), only check it, or leave it"
          value={loudnessMode(rule)}
          onChange={(e) => {
            const mode = chosen(MODES, e.target.value);
            if (mode) onChange({ ...item, loudness: withLoudnessMode(rule, mode) });
          }}
        >
          {MODES.map(([v, l]) => (
            <option key={v} value={v}>
              {l}
            </option>
          ))}
        </select>
        {onRemove && (
          <button className="btn small ghost icon-btn" aria-label="Remove this file" data-tip="Remove this file from the spec" onClick={onRemove}>
            <Icon name="close" size={14} />
          </button>
        )}
      </div>
      {rule && <RuleFields key={loudnessMode(rule)} rule={rule} onChange={(loudness) => onChange({ ...item, loudness })} />}
    </li>
  );
}

function RuleFields({ rule, onChange }: { rule: NonNullable<DeliverItem["loudness"]>; onChange: (r: NonNullable<DeliverItem["loudness"]>) => void }) {
  // Texts are kept as typed; the rule takes their numbers.
  const [target, setTarget] = useState(rule.target === null ? "" : String(rule.target));
  const [tolerance, setTolerance] = useState(String(rule.tolerance));
  const [ceiling, setCeiling] = useState(String(rule.ceiling));
  return (
    <div className="spec-rule">
      <input
        className="num"
        aria-label="Target LUFS"
        placeholder="LUFS"
        value={target}
        onChange={(e) => {
          setTarget(e.target.value);
          onChange({ ...rule, target: targetFromText(e.target.value) });
        }}
      />
      <span>±</span>
      <input
        className="num"
        aria-label="Tolerance"
        value={tolerance}
        onChange={(e) => {
          setTolerance(e.target.value);
          onChange({ ...rule, tolerance: numberFromText(e.target.value) });
        }}
      />
      <span>≤</span>
      <input
        className="num"
        aria-label="True peak ceiling dBTP"
        value={ceiling}
        onChange={(e) => {
          setCeiling(e.target.value);
          onChange({ ...rule, ceiling: numberFromText(e.target.value) });
        }}
      />
      <span>dBTP</span>
    </div>
  );
}
