// The settings view's building blocks: a titled section, a state lamp, a
// switch stored at once, and a list of folders with Show and Remove.
import { useEffect, useState } from "react";
import type { ReactNode } from "react";
import { coreApi, errorText, useToast } from "../shared";
import type { Tone } from "./rules";

export function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="set-section" aria-label={title}>
      <h2 className="section-title">{title}</h2>
      {children}
    </section>
  );
}

export function Lamp({ tone, text }: { tone: Tone; text: string }) {
  return (
    <span className="set-state">
      <span className={tone === "off" ? "lamp" : `lamp ${tone}`} />
      {text}
    </span>
  );
}


export interface PathRow {
  key: string;
  tag: string;
  path: string;
}

export function PathRows({
  rows,
  empty,
  showTip,
  removeTip,
  onRemove,
}: {
  rows: PathRow[];
  empty: string;
  showTip: string;
  removeTip: string;
  onRemove: (row: PathRow) => void;
}) {
  const toast = useToast();
  if (rows.length === 0) return <p className="set-muted">{empty}</p>;
  return (
    <ul className="plain-list set-rows">
      {rows.map((row) => (
        <li key={row.key} className="set-row">
          <span className="daw-tag">{row.tag}</span>
          <span className="mono path">{row.path}</span>
          <button className="btn small ghost" data-tip={showTip} onClick={() => coreApi.revealPath(row.path).catch((err) => toast(errorText(err), true))}>
            Show
          </button>
          <button className="btn small ghost" data-tip={removeTip} onClick={() => onRemove(row)}>
            Remove
          </button>
        </li>
      ))}
    </ul>
  );
}

/** A checkbox whose value the back end stores: it shows the new state at once and follows the stored one. */
export function StoredCheck({ checked, label, onStore }: { checked: boolean; label: ReactNode; onStore: (on: boolean) => Promise<unknown> }) {
  const [on, setOn] = useState(checked);
  useEffect(() => setOn(checked), [checked]);
  return (
    <label className="check">
      <input
        type="checkbox"
        checked={on}
        onChange={(e) => {
          const next = e.target.checked;
          setOn(next);
          // A refusal puts back what is stored.
          onStore(next).catch(() => setOn(checked));
        }}
      />
      {label}
    </label>
  );
}
