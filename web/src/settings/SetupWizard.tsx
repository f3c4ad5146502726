// The first-run setup: theme, DAWs, the library folder, finding existing
// sessions, organizing what was found, and the connections worth making.
import { useEffect, useRef, useState } from "react";
import {
  BusyMeter,
  chooseFile,
  coreApi,
  dawName,
  errorText,
  featureApi,
  quietly,
  useAssistantShortcut,
  useEvent,
  useModalFocus,
  useToast,
} from "../shared";
import type { SuggestedLocation } from "../shared";
import { AppTile } from "../main/Splash";
import { OrganizePanel } from "../organize/OrganizePanel";
import { ThemeChoice } from "./ThemeChoice";
import {
  ALL_DAWS,
  WIZARD_STEPS,
  cutLeft,
  dawLine,
  finishSettings,
  initialDaws,
  initialScanPaths,
  resultLines,
  stepAfter,
  withLocation,
} from "./rules";
import type { WizardStep } from "./rules";
import "./settings.css";

export function SetupWizard({ onDone }: { onDone: () => void }) {
  const toast = useToast();
  const fail = (err: unknown) => toast(errorText(err), true);
  const shortcut = useAssistantShortcut();
  const [step, setStep] = useState<WizardStep>("welcome");
  const [installed, setInstalled] = useState<string[]>([]);
  const [selected, setSelected] = useState<string[]>(["reaper"]);
  const [library, setLibrary] = useState<string | null>(null);
  const [locations, setLocations] = useState<SuggestedLocation[]>([]);
  const [paths, setPaths] = useState<string[]>([]);
  const [scanning, setScanning] = useState(false);
  const [progress, setProgress] = useState<{ sessions: number; current: string } | null>(null);
  const [result, setResult] = useState<{ total: number; loose: number } | null>(null);
  const [bridge, setBridge] = useState<"idle" | "done" | "failed">("idle");
  const [finishing, setFinishing] = useState(false);
  // Modal, without Escape: leaving the wizard is "Skip setup", which stores it.
  const layer = useRef<HTMLDivElement>(null);
  useModalFocus(layer);

  useEffect(() => {
    featureApi.detectInstalledDaws().then(
      (found) => {
        setInstalled(found);
        setSelected(initialDaws(found));
      },
      quietly("looking for installed DAWs"),
    );
    coreApi
      .listRoots()
      .then((roots) => Array.isArray(roots) && setLibrary(roots.find((r) => r.kind === "library")?.path ?? null))
      .catch(quietly("reading the library folders"));
    featureApi
      .scanLocations()
      .then((list) => {
        const known = Array.isArray(list) ? list : [];
        setLocations(known);
        setPaths(initialScanPaths(known));
      })
      .catch(quietly("listing places to look"));
  }, []);
  useEvent("discover-progress", (p) => {
    if (p) setProgress({ sessions: p.sessions ?? 0, current: p.current ?? "" });
  });

  const next = () => setStep((s) => stepAfter(s, 1));
  const back = () => setStep((s) => stepAfter(s, -1));
  const finish = async () => {
    setFinishing(true);
    try {
      for (const [key, value] of finishSettings(selected)) await coreApi.setSetting(key, value);
    } catch (err) {
      fail(err);
    } finally {
      setFinishing(false);
      onDone();
    }
  };
  const chooseLibrary = async () => {
    try {
      const path = await chooseFile({ directory: true, multiple: false, title: "Choose or create the folder for your projects" });
      if (!path) return;
      const root = await coreApi.addRoot(path, "library");
      setLibrary(root?.path ?? path);
    } catch (err) {
      fail(err);
    }
  };
  const addLocation = async () => {
    const path = await chooseFile({ directory: true, multiple: false, title: "Choose a folder to look in" }).catch(() => null);
    if (!path) return;
    setLocations((list) => withLocation(list, path));
    setPaths((list) => (list.includes(path) ? list : [...list, path]));
  };
  const scan = async () => {
    setScanning(true);
    setProgress(null);
    try {
      if (paths.length > 0) await featureApi.discover(paths);
      const found = await featureApi.organizeCandidates(null, selected);
      const loose = found.candidates.length;
      setResult({ total: loose + (found.organized ?? 0), loose });
    } catch (err) {
      fail(err);
    } finally {
      setScanning(false);
    }
  };
  const installBridge = () =>
    coreApi.installReaperBridge(null).then(
      () => setBridge("done"),
      (err) => {
        setBridge("failed");
        fail(err);
      },
    );
  const anyIndexed = locations.some((l) => l.already);
  const at = WIZARD_STEPS.indexOf(step);

  return (
    <div ref={layer} className="wizard" role="dialog" aria-modal="true" aria-label="Set up Tolvane">
      <div className="top wz-top" data-drag-region>
        <div className="wz-marks" aria-hidden="true">
          {WIZARD_STEPS.map((s, i) => (
            <i key={s} className={i <= at ? "lit" : ""} />
          ))}
        </div>
      </div>
      <div className={step === "review" ? "body wz-body wide" : "body wz-body"}>
        {step === "welcome" && (
          <>
            <AppTile />
            <h1 className="page-title">
              Welcome to <b>Tolvane</b>
            </h1>
            <p className="wz-lead">Let's get your sessions in order.</p>
            <p>
              Tolvane finds every project you've made, in every DAW, and helps you organize them by client and type without breaking a single link. It
              takes a couple of minutes, and nothing moves without you saying so.
            </p>
            <span className="label">Appearance</span>
            <ThemeChoice />
            <div className="actions">
              <button className="btn accent" onClick={next}>
                Get started
              </button>
              <button className="btn ghost" disabled={finishing} data-tip="Go straight to the app. You can run setup again from Settings." onClick={finish}>
                {finishing && <BusyMeter />}
                Skip setup
              </button>
            </div>
          </>
        )}

        {step === "daws" && (
          <>
            <h1 className="page-title">Which DAWs do you use?</h1>
            <p>
              Tolvane looks for these projects and turns on what each DAW supports.{" "}
              {installed.length > 0 ? "The ones found on this computer are selected." : ""}
            </p>
            <div className="wz-chips" role="group" aria-label="DAWs">
              {ALL_DAWS.map((d) => {
                const on = selected.includes(d);
                return (
                  <button
                    key={d}
                    className={on ? "wz-chip on" : "wz-chip"}
                    aria-pressed={on}
                    data-tip={on ? `Tolvane will look for ${dawName(d)} sessions. Click to leave it out.` : `Click if you use ${dawName(d)}`}
                    onClick={() => setSelected((list) => (on ? list.filter((x) => x !== d) : ALL_DAWS.filter((x) => x === d || list.includes(x))))}
                  >
                    <b>{dawName(d)}</b>
                    <span>
                      {installed.includes(d) ? "Installed · " : ""}
                      {dawLine(d)}
                    </span>
                  </button>
                );
              })}
            </div>
            <Nav onBack={back} onNext={next} nextDisabled={selected.length === 0} />
          </>
        )}

        {step === "library" && (
          <>
            <h1 className="page-title">Where should projects live?</h1>
            <p>
              New projects go here, one folder per client with a folder per project inside (Nova Lane / Afterglow). It can be a new empty folder, or a
              projects folder you already have; Tolvane will review what's inside before changing anything.
            </p>
            <div className="wz-folder">
              <span className={library ? "mono" : "wz-none"}>{library ?? "No folder chosen yet"}</span>
              <button className="btn" data-tip="New projects are created here, one folder per client" onClick={chooseLibrary}>
                {library ? "Change" : "Choose folder…"}
              </button>
            </div>
            <p className="hint">Tip: in the folder picker you can create a new folder, for example Music › Tolvane Projects.</p>
            <Nav onBack={back} onNext={next} nextLabel={library ? "Continue" : "Skip for now"} />
          </>
        )}

        {step === "scan" && (
          <>
            <h1 className="page-title">Find your existing sessions</h1>
            <p>Choose where to look. Tolvane only reads here; these folders stay indexed so new saves show up too.</p>
            <ul className="plain-list wz-locations">
              {locations.map((l) => (
                <li key={l.path}>
                  <label className="check">
                    <input
                      type="checkbox"
                      checked={l.already || paths.includes(l.path)}
                      disabled={l.already || scanning}
                      onChange={(e) => setPaths((list) => (e.target.checked ? [...list, l.path] : list.filter((p) => p !== l.path)))}
                    />
                    <b>{l.label}</b>
                    <span className="mono wz-path">{l.path}</span>
                    {l.already ? <span className="tag">Already indexed</span> : l.kind === "volume" ? <span className="tag">Drive</span> : null}
                  </label>
                </li>
              ))}
            </ul>
            <button className="btn small ghost" disabled={scanning} data-tip="Any folder or drive with sessions in it" onClick={addLocation}>
              Add a folder
            </button>
            {scanning && (
              <div className="wz-scan" role="status">
                <div className="row">
                  <span>
                    Looking… {progress?.sessions ?? 0} {(progress?.sessions ?? 0) === 1 ? "session" : "sessions"} so far
                  </span>
                  <button className="btn small" data-tip="Stop scanning. What's found so far is kept." onClick={() => featureApi.cancelScan().catch(fail)}>
                    Stop
                  </button>
                </div>
                <div className="bar running">
                  <i />
                </div>
                <span className="mono wz-path">{progress?.current ? cutLeft(progress.current) : "Starting…"}</span>
              </div>
            )}
            {result && (
              <div className="wz-result" role="status">
                {resultLines(result.total, result.loose).map((line) => (
                  <p key={line}>{line}</p>
                ))}
              </div>
            )}
            <p className="hint">macOS may ask whether Tolvane can access these folders. Allow it so Tolvane can see your projects.</p>
            <div className="actions">
              <button className="btn ghost" onClick={back}>
                Back
              </button>
              {result ? (
                <>
                  <button className="btn ghost" data-tip="Pick other folders and scan again" onClick={() => setResult(null)}>
                    Scan again
                  </button>
                  <button className="btn accent" onClick={() => setStep(result.loose > 0 ? "review" : "done")}>
                    {result.loose > 0 ? "Review what I found" : "Continue"}
                  </button>
                </>
              ) : (
                <>
                  <button className="btn ghost" data-tip="Skip finding sessions for now. Add folders later in Settings." onClick={() => setStep("done")}>
                    Skip
                  </button>
                  <button className="btn accent" disabled={scanning || (paths.length === 0 && !anyIndexed)} onClick={scan}>
                    {scanning && <BusyMeter />}
                    {scanning ? "Scanning…" : paths.length === 0 && anyIndexed ? "Continue" : "Scan"}
                  </button>
                </>
              )}
            </div>
          </>
        )}

        {step === "review" && (
          <>
            <h1 className="page-title">Organize what was found</h1>
            <p>
              Each item has a suggestion. Folders that already hold one project become projects in place; loose REAPER sessions get their own folder
              with their media. Change anything you like, or leave it all for later.
            </p>
            <div className="wz-review">
              <OrganizePanel under={null} daws={selected} compact />
            </div>
            <Nav onBack={back} onNext={next} />
          </>
        )}

        {step === "done" && (
          <>
            <h1 className="page-title">You're set.</h1>
            <p>A few things that make Tolvane work best:</p>
            <div className="wz-boxes">
              {selected.includes("reaper") && (
                <div className="wz-box">
                  <b>Connect REAPER</b>
                  <p>A small script inside REAPER lets Tolvane save versions, add markers and drop files onto tracks. Restart REAPER after installing.</p>
                  <button
                    className="btn small"
                    disabled={bridge === "done"}
                    data-tip="A small script inside REAPER for live status, versions with notes, markers and dropping files onto tracks"
                    onClick={installBridge}
                  >
                    {bridge === "done" ? "Installed" : "Install REAPER bridge"}
                  </button>
                </div>
              )}
              {selected.includes("pro-tools") && (
                <div className="wz-box">
                  <b>Pro Tools connects by itself</b>
                  <p>With Pro Tools 2023 or newer open, Tolvane talks to it through Pro Tools' scripting service. Nothing to install.</p>
                </div>
              )}
              <div className="wz-box">
                <b>The floating assistant</b>
                <p>
                  Minimize Tolvane while you work and a small assistant waits at the edge of the screen. Press {shortcut.label} to show or hide it from
                  any app. You can change the keys, or turn it off, in Settings.
                </p>
              </div>
            </div>
            <div className="actions">
              <button className="btn ghost" onClick={back}>
                Back
              </button>
              <button className="btn accent" disabled={finishing} onClick={finish}>
                {finishing && <BusyMeter />}
                Open Tolvane
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

function Nav({ onBack, onNext, nextLabel = "Continue", nextDisabled = false }: { onBack: () => void; onNext: () => void; nextLabel?: string; nextDisabled?: boolean }) {
  return (
    <div className="actions">
      <button className="btn ghost" onClick={onBack}>
        Back
      </button>
      <button className="btn accent" disabled={nextDisabled} onClick={onNext}>
        {nextLabel}
      </button>
    </div>
  );
}
