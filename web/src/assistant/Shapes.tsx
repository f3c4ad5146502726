// The assistant's two small shapes: the dot at the screen edge and the one-line pill.
import { BusyMeter, Icon, versionLabel } from "../shared";
import type { ShapeProps } from "./session";

export function Dot({ session, leaving, onMode, arriving }: ShapeProps & { arriving: boolean }) {
  const { name, status, lamp } = session;
  return (
    <button
      className={`as-dot${arriving ? " arriving" : ""}${leaving ? " leaving" : ""}`}
      aria-label={`Tolvane assistant: ${name ?? "No session yet"}, ${status}. Open.`}
      onClick={() => onMode("pill")}
    >
      <span className={lamp} />
    </button>
  );
}

export function Pill({ session, leaving, onMode, busy, onSaveVersion }: ShapeProps & { busy: boolean; onSaveVersion: () => void }) {
  const { name, status, lamp, daw, capable } = session;
  const active = session.ctx?.active ?? null;
  return (
    <div className={`as-pill${leaving ? " leaving" : ""}`}>
      <span className={lamp} />
      {name === null ? <BusyMeter label="Checking your DAW" /> : <span className="as-name">{name}</span>}
      {active?.version ? <span className="as-version mono">{versionLabel(active.version)}</span> : null}
      <span className="as-status">{status}</span>
      {capable("live.save_version") && (
        <button
          className="as-version-btn"
          disabled={busy}
          data-tip={`Save a new version in ${daw}`}
          onClick={onSaveVersion}
        >
          + Version
        </button>
      )}
      <button
        className="as-round"
        aria-label="Expand assistant"
        data-tip="Notes, markers, files and more"
        onClick={() => onMode("panel")}
      >
        <Icon name="up" size={18} />
      </button>
    </div>
  );
}
