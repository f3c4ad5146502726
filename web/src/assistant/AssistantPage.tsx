// The floating assistant's page: the session open in the front DAW as a
// pill, a panel or a dot. The back end owns the window; this page asks it to
// change shape through `assistant_mode`.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  BusyMeter,
  Icon,
  TooltipHost,
  coreApi,
  quietly,
  shellHost,
  useEvent,
  versionLabel,
} from "../shared";
import type { LiveContext } from "../shared";
import { lampOf, sessionLine, statusWord } from "./live";

export const LIVE_REFRESH_MS = 5000;
type Mode = "pill" | "panel" | "dot";
const MODES: Mode[] = ["pill", "panel", "dot"];

/** The session's name without its extension and trailing version suffix. */
export function displayName(name: string | undefined | null): string {
  if (!name) return "No session yet";
  return name.replace(/\.[^./\\]+$/, "").replace(/[ _-]+v\d+$/i, "");
}

export function Assistant() {
  const [mode, setMode] = useState<Mode>("pill");
  const target = useRef<Mode>("pill");
  const [visible, setVisible] = useState(false);
  const [rendering, setRendering] = useState(true);
  const [shown, setShown] = useState(0);
  const [ctx, setCtx] = useState<LiveContext | null>(null);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;

  const refresh = useCallback(() => {
    if (!visibleRef.current) return;
    coreApi
      .liveContext()
      .then((c) => c && setCtx(c))
      .catch(quietly("refreshing the live context"));
  }, []);

  const external = useCallback((m: unknown) => {
    if (typeof m !== "string" || !MODES.includes(m as Mode) || m === target.current) return;
    target.current = m as Mode;
    setMode(m as Mode);
  }, []);

  const change = (m: Mode) => {
    if (m === target.current) return;
    target.current = m;
    coreApi
      .assistantMode(m)
      .catch(quietly("changing the assistant's shape"))
      .finally(() => {
        if (target.current === m) setMode(m);
      });
  };

  useEffect(() => {
    coreApi
      .getSettings()
      .then((s) => external(s?.["assistant.mode"]))
      .catch(quietly("reading the assistant's last shape"));
    shellHost()
      .isWindowVisible()
      .then((v) => {
        setVisible(v);
        visibleRef.current = v;
        refresh();
      })
      .catch(quietly("asking whether the assistant is shown"));
    const timer = window.setInterval(refresh, LIVE_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [external, refresh]);

  useEvent("live-changed", refresh);
  useEvent("index-changed", refresh);
  useEvent("assistant-mode", external);
  useEvent("assistant-visible", (v) => {
    setRendering(v === true);
    setVisible(v === true);
    visibleRef.current = v === true;
    if (v === true) {
      setShown((n) => n + 1);
      refresh();
    }
  });

  if (!rendering) return null;
  const active = ctx?.active ?? null;
  const name = ctx ? displayName(active?.name) : null;
  const lampState = lampOf(ctx);
  const lamp = lampState === "idle" ? "lamp" : `lamp ${lampState}`;
  const openMain = () =>
    coreApi
      .showMain(active?.project ? `project:${active.project.id}` : "library")
      .catch(quietly("bringing the main window forward"));

  return (
    <>
      {mode === "dot" && (
        <button
          key={shown}
          className="as-dot"
          aria-label={`Tolvane assistant: ${name ?? "No session yet"}, ${statusWord(ctx)}. Open.`}
          onClick={() => change("pill")}
        >
          <span className={lamp} />
        </button>
      )}
      {mode === "pill" && (
        <div key={shown} className="as-pill">
          <span className={lamp} />
          {name === null ? (
            <BusyMeter label="Checking your DAW" />
          ) : (
            <span className="as-name">{name}</span>
          )}
          {active?.version ? <span className="as-version mono">{versionLabel(active.version)}</span> : null}
          <span className="as-status">{statusWord(ctx)}</span>
          <button
            className="as-round"
            aria-label="Expand assistant"
            data-tip="Notes, markers, files and more"
            onClick={() => change("panel")}
          >
            <Icon name="up" size={18} />
          </button>
        </div>
      )}
      {mode === "panel" && (
        <section key={shown} className="as-panel" aria-label="Tolvane assistant">
          <header className="as-head">
            <span className={lamp} />
            <div className="as-title">
              <b>{name ?? "Checking your DAW"}</b>
              <div className="as-sub">
                {!ctx
                  ? "Checking what's open…"
                  : !active
                    ? "Save a session in any DAW and it shows up here"
                    : sessionLine(ctx)}
              </div>
            </div>
            <button className="btn small ghost" data-tip="Back to the small bar" onClick={() => change("pill")}>
              Collapse
            </button>
            <button
              className="btn small ghost"
              data-tip="Tuck away to a dot at the screen edge"
              onClick={() => change("dot")}
            >
              Hide to the screen edge
            </button>
          </header>
          <div className="as-actions">
            <button className="btn" data-tip="Bring back the main window" onClick={openMain}>
              {active?.project ? "Open project" : "Open Tolvane"}
            </button>
          </div>
          <footer className="as-foot">Showing your most recent save</footer>
        </section>
      )}
      <TooltipHost />
    </>
  );
}
