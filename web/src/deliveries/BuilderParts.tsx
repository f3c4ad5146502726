// The delivery builder's three parts: the spec, the bounces per unit, and
// the footer that makes the delivery and follows its progress.
import { BusyMeter, CardPlaceholders, Icon, LoadingRegion, coreApi, errorText, fileName, timeAgo, useToast } from "../shared";
import { copyOfSpec, footerLine, hasMp3, itemSummary, mixOptionText, mixesOf, newSpec, stemsOf } from "./rules";
import type { UnitChoice } from "./rules";
import type { DeliveryBuilder } from "./useDeliveryBuilder";

export function SpecStep({ builder }: { builder: DeliveryBuilder }) {
  const { specs, specList, specId, setSpecId, setEditing, spec, info } = builder;
  return (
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
  );
}

export function BouncesStep({ builder, unitLabel }: { builder: DeliveryBuilder; unitLabel: string }) {
  const toast = useToast();
  const { busy, renderFrom, render, sources, anyBounce, units, choices, setChoices, use } = builder;
  return (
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
  );
}

export function BuilderFooter({ builder, onClose }: { builder: DeliveryBuilder; onClose: () => void }) {
  const { busy, made, spec, chosen, sources, stop, makeTip, run } = builder;
  return (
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
  );
}
