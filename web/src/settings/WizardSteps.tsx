// The setup wizard's steps, one part each, all driven by the wizard's state.
import { BusyMeter, dawName, useAssistantShortcut } from "../shared";
import { AppTile } from "../main/Splash";
import { OrganizePanel } from "../organize/OrganizePanel";
import { ThemeChoice } from "./ThemeChoice";
import { ALL_DAWS, cutLeft, dawLine, resultLines } from "./rules";
import type { SetupWizardState } from "./useSetupWizard";

type StepProps = { w: SetupWizardState };

export function WelcomeStep({ w }: StepProps) {
  return (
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
        <button className="btn accent" onClick={w.next}>
          Get started
        </button>
        <button className="btn ghost" disabled={w.finishing} data-tip="Go straight to the app. You can run setup again from Settings." onClick={w.finish}>
          {w.finishing && <BusyMeter />}
          Skip setup
        </button>
      </div>
    </>
  );
}

export function DawsStep({ w }: StepProps) {
  return (
    <>
      <h1 className="page-title">Which DAWs do you use?</h1>
      <p>
        Tolvane looks for these projects and turns on what each DAW supports.{" "}
        {w.installed.length > 0 ? "The ones found on this computer are selected." : ""}
      </p>
      <div className="wz-chips" role="group" aria-label="DAWs">
        {ALL_DAWS.map((d) => {
          const on = w.selected.includes(d);
          return (
            <button
              key={d}
              className={on ? "wz-chip on" : "wz-chip"}
              aria-pressed={on}
              data-tip={on ? `Tolvane will look for ${dawName(d)} sessions. Click to leave it out.` : `Click if you use ${dawName(d)}`}
              onClick={() => w.toggleDaw(d)}
            >
              <b>{dawName(d)}</b>
              <span>
                {w.installed.includes(d) ? "Installed · " : ""}
                {dawLine(d)}
              </span>
            </button>
          );
        })}
      </div>
      <Nav onBack={w.back} onNext={w.next} nextDisabled={w.selected.length === 0} />
    </>
  );
}

export function LibraryStep({ w }: StepProps) {
  return (
    <>
      <h1 className="page-title">Where should projects live?</h1>
      <p>
        New projects go here, one folder per client with a folder per project inside (Nova Lane / Afterglow). It can be a new empty folder, or a
        projects folder you already have; Tolvane will review what's inside before changing anything.
      </p>
      <div className="wz-folder">
        <span className={w.library ? "mono" : "wz-none"}>{w.library ?? "No folder chosen yet"}</span>
        <button className="btn" data-tip="New projects are created here, one folder per client" onClick={w.chooseLibrary}>
          {w.library ? "Change" : "Choose folder…"}
        </button>
      </div>
      <p className="hint">Tip: in the folder picker you can create a new folder, for example Music › Tolvane Projects.</p>
      <Nav onBack={w.back} onNext={w.next} nextLabel={w.library ? "Continue" : "Skip for now"} />
    </>
  );
}

export function ScanStep({ w }: StepProps) {
  const { result, progress } = w;
  return (
    <>
      <h1 className="page-title">Find your existing sessions</h1>
      <p>Choose where to look. Tolvane only reads here; these folders stay indexed so new saves show up too.</p>
      <ul className="plain-list wz-locations">
        {w.locations.map((l) => (
          <li key={l.path}>
            <label className="check">
              <input
                type="checkbox"
                checked={l.already || w.paths.includes(l.path)}
                disabled={l.already || w.scanning}
                onChange={(e) => w.togglePath(l.path, e.target.checked)}
              />
              <b>{l.label}</b>
              <span className="mono wz-path">{l.path}</span>
              {l.already ? <span className="tag">Already indexed</span> : l.kind === "volume" ? <span className="tag">Drive</span> : null}
            </label>
          </li>
        ))}
      </ul>
      <button className="btn small ghost" disabled={w.scanning} data-tip="Any folder or drive with sessions in it" onClick={w.addLocation}>
        Add a folder
      </button>
      {w.scanning && (
        <div className="wz-scan" role="status">
          <div className="row">
            <span>
              Looking… {progress?.sessions ?? 0} {(progress?.sessions ?? 0) === 1 ? "session" : "sessions"} so far
            </span>
            <button className="btn small" data-tip="Stop scanning. What's found so far is kept." onClick={w.stopScan}>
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
        <button className="btn ghost" onClick={w.back}>
          Back
        </button>
        {result ? (
          <>
            <button className="btn ghost" data-tip="Pick other folders and scan again" onClick={w.clearResult}>
              Scan again
            </button>
            <button className="btn accent" onClick={() => w.setStep(result.loose > 0 ? "review" : "done")}>
              {result.loose > 0 ? "Review what I found" : "Continue"}
            </button>
          </>
        ) : (
          <>
            <button className="btn ghost" data-tip="Skip finding sessions for now. Add folders later in Settings." onClick={() => w.setStep("done")}>
              Skip
            </button>
            <button className="btn accent" disabled={w.scanning || (w.paths.length === 0 && !w.anyIndexed)} onClick={w.scan}>
              {w.scanning && <BusyMeter />}
              {w.scanning ? "Scanning…" : w.paths.length === 0 && w.anyIndexed ? "Continue" : "Scan"}
            </button>
          </>
        )}
      </div>
    </>
  );
}

export function ReviewStep({ w }: StepProps) {
  return (
    <>
      <h1 className="page-title">Organize what was found</h1>
      <p>
        Each item has a suggestion. Folders that already hold one project become projects in place; loose REAPER sessions get their own folder
        with their media. Change anything you like, or leave it all for later.
      </p>
      <div className="wz-review">
        <OrganizePanel under={null} daws={w.selected} compact />
      </div>
      <Nav onBack={w.back} onNext={w.next} />
    </>
  );
}

export function DoneStep({ w }: StepProps) {
  const shortcut = useAssistantShortcut();
  return (
    <>
      <h1 className="page-title">You're set.</h1>
      <p>A few things that make Tolvane work best:</p>
      <div className="wz-boxes">
        {w.selected.includes("reaper") && (
          <div className="wz-box">
            <b>Connect REAPER</b>
            <p>A small script inside REAPER lets Tolvane save versions, add markers and drop files onto tracks. Restart REAPER after installing.</p>
            <button
              className="btn small"
              disabled={w.bridge === "done"}
              data-tip="A small script inside REAPER for live status, versions with notes, markers and dropping files onto tracks"
              onClick={w.installBridge}
            >
              {w.bridge === "done" ? "Installed" : "Install REAPER bridge"}
            </button>
          </div>
        )}
        {w.selected.includes("pro-tools") && (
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
        <button className="btn ghost" onClick={w.back}>
          Back
        </button>
        <button className="btn accent" disabled={w.finishing} onClick={w.finish}>
          {w.finishing && <BusyMeter />}
          Open Tolvane
        </button>
      </div>
    </>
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
