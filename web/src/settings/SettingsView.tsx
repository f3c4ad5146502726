// Everything the user configures, stored as soon as it changes.
import { useState } from "react";
import {
  Segmented,
  chooseFile,
  coreApi,
  errorText,
  featureApi,
  undoRun,
  useAssistantBehaviour,
  useAssistantShortcut,
  useIndexCounter,
  useLiveStatus,
  useLoader,
  useToast,
} from "../shared";
import type { AssistantBehaviour, ReaperBridgeInfo, RootKind, SegmentOption, SettingKey } from "../shared";
import { AppTile } from "../main/Splash";
import { ConnectionsSection } from "./ConnectionsSection";
import { Lamp, PathRows, Section, StoredCheck } from "./parts";
import { ShortcutControl } from "./ShortcutControl";
import { ThemeChoice } from "./ThemeChoice";
import { bridgeState, protoolsState, sessionsText, stepsLine, withTarget } from "./rules";
import "./settings.css";

const BEHAVIOURS: SegmentOption<AssistantBehaviour>[] = [
  { value: "auto", label: "Automatic", tip: "A small dot appears at the screen edge whenever Tolvane is in the background" },
  { value: "shortcut", label: "Shortcut only", tip: "Only when you press the shortcut" },
  { value: "off", label: "Off", tip: "Never; the shortcut is left free for other apps" },
];

export function SettingsView({ onWizard }: { onWizard: () => void }) {
  const toast = useToast();
  const fail = (err: unknown) => toast(errorText(err), true);
  const index = useIndexCounter();
  const live = useLiveStatus();
  const [edits, setEdits] = useState(0);
  const edited = () => setEdits((n) => n + 1);
  const running = JSON.stringify([...live.running].sort());
  const bridgePresent = live.reaper !== null && live.reaper !== undefined;
  // Pro Tools' state changes when its session comes or goes and when its link fails anew.
  const protoolsError = live.protoolsError ?? null;

  const app = useLoader(() => coreApi.appInfo(), []);
  const roots = useLoader(() => coreApi.listRoots(), [index]);
  const settings = useLoader(() => coreApi.getSettings(), [index, edits]);
  const journal = useLoader(() => featureApi.journalList(), [index, edits]);
  const catalog = useLoader(() => coreApi.dawCatalog(), [index, running]);
  const bridge = useLoader(() => coreApi.reaperBridgeInfo(), [bridgePresent, edits]);
  const protools = useLoader(() => featureApi.protoolsInfo(), [running, live.protools !== null, protoolsError, edits]);
  const targets = useLoader(() => featureApi.backupTargets(), [edits]);
  const behaviour = useAssistantBehaviour();
  const shortcut = useAssistantShortcut();

  const store = (key: SettingKey, value: string) =>
    coreApi.setSetting(key, value).then(edited, (err) => {
      fail(err);
      throw err;
    });
  const addRoot = async (kind: RootKind, title: string) => {
    const path = await chooseFile({ directory: true, multiple: false, title }).catch(() => null);
    if (!path) return;
    coreApi.addRoot(path, kind).then(() => {
      toast("Added. Scanning…");
      roots.reload();
    }, fail);
  };
  const setTargets = (list: string[], done?: string) =>
    featureApi.setBackupTargets(list).then(() => {
      if (done) toast(done);
      edited();
    }, fail);

  return (
    <section className="page settings" data-view="settings" aria-label="Settings">
      <header className="page-head">
        <h1 className="page-title">Settings</h1>
      </header>

      <Section title="Appearance">
        <ThemeChoice />
      </Section>

      <Section title="Setup wizard">
        <p className="set-text">
          Walk through the welcome steps again: pick your DAWs, choose the library folder and look for sessions on this computer. Your projects, tags
          and settings stay as they are.
        </p>
        <button className="btn" data-tip="Open the first-run setup again. Nothing is moved or deleted." onClick={onWizard}>
          Run the setup wizard
        </button>
      </Section>

      <Section title="Folders">
        <p className="set-text">
          <b>Library</b> folders hold the projects Tolvane creates, organised by client and type. <b>Indexed</b> folders are only searched: sessions
          there show up under All sessions and nothing is moved.
        </p>
        <PathRows
          empty="No folders yet."
          rows={(roots.data ?? []).map((r) => ({ key: String(r.id), tag: r.kind === "library" ? "LIB" : "IDX", path: r.path }))}
          showTip="Open this folder in Finder or Explorer"
          removeTip="Stop indexing this folder. Nothing on disk is deleted or moved."
          onRemove={(row) =>
            coreApi.removeRoot(Number(row.key)).then(() => {
              toast("Removed from Tolvane. Nothing was deleted on disk.");
              roots.reload();
            }, fail)
          }
        />
        <div className="row">
          <button
            className="btn"
            data-tip="A folder where Tolvane creates new projects, one folder per client"
            onClick={() => addRoot("library", "Choose a library folder for new projects")}
          >
            Add library folder
          </button>
          <button
            className="btn"
            data-tip="A folder with sessions you already have. Tolvane finds them and leaves them where they are."
            onClick={() => addRoot("index", "Choose a folder with existing sessions")}
          >
            Index an existing folder
          </button>
          <button
            className="btn ghost"
            data-tip="Look through every folder again. Tolvane also notices saves by itself."
            onClick={() => coreApi.rescan().then(() => toast("Rescanning…"), fail)}
          >
            Rescan all
          </button>
        </div>
      </Section>

      <BridgeSection info={bridge.data} onInstalled={edited} />

      <Section title="Pro Tools">
        <Lamp {...protoolsState(protools.data)} />
        <p className="set-text">
          Tolvane connects to Pro Tools 2023 or newer through its built-in scripting service: live status, save new versions, import files to new
          tracks, and add memory locations. Nothing to install.
        </p>
        {protools.data?.running && protools.data.error && <p className="set-error">{protools.data.error}</p>}
        <StoredCheck
          checked={protools.data?.enabled !== false}
          label="Connect to Pro Tools while it's open"
          onStore={(on) => store("protools.enabled", on ? "true" : "false")}
        />
      </Section>

      <ConnectionsSection live={live} edits={edits} onEdited={edited} />

      <Section title="Backups">
        <p className="set-text">
          Projects are mirrored to these drives or folders: new and changed files are copied, and nothing at the destination is ever deleted. Every
          session save is also kept in the project's save history, so you can restore any earlier save.
        </p>
        <PathRows
          empty="No backup destinations yet."
          rows={(targets.data ?? []).map((path) => ({ key: path, tag: "BAK", path }))}
          showTip="Open this backup folder"
          removeTip="Stop backing up here. Backups already made stay on the drive."
          onRemove={(row) => setTargets((targets.data ?? []).filter((x) => x !== row.path))}
        />
        <div className="row">
          <button
            className="btn"
            data-tip="An external drive or a synced folder (Dropbox, iCloud Drive, Google Drive…)"
            onClick={async () => {
              const path = await chooseFile({ directory: true, multiple: false, title: "Choose a backup drive or folder" }).catch(() => null);
              if (path) void setTargets(withTarget(targets.data ?? [], path), "Backups go here from now on");
            }}
          >
            Add backup destination
          </button>
          <StoredCheck
            checked={settings.data?.["backup.auto"] !== "false"}
            label="Back up automatically after saving"
            onStore={(on) => store("backup.auto", on ? "true" : "false")}
          />
        </div>
      </Section>

      <Section title="Floating assistant">
        <p className="set-text">A small panel that floats over your DAW: what's open, save a new version, add a marker, drop files in.</p>
        <Segmented
          label="When the assistant shows"
          options={BEHAVIOURS}
          value={behaviour}
          onChoose={(key) => featureApi.setAssistantBehaviour(key).then(edited, fail)}
        />
        <p className="set-text">
          {behaviour === "off" ? (
            <>
              Never shows, and <b>{shortcut.label}</b> is left free for other apps.
            </>
          ) : behaviour === "shortcut" ? (
            <>
              Only when you press <b>{shortcut.label}</b>.
            </>
          ) : (
            <>
              A small dot at the edge of the screen whenever Tolvane is in the background (you switch to your DAW, or minimize or close this window),
              gone when you come back. Opened up, it tucks back into the dot after 20 seconds unused. <b>{shortcut.label}</b> shows or hides it any
              time.
            </>
          )}
        </p>
        <h3 className="label">Shortcut</h3>
        <ShortcutControl text={shortcut.text} label={shortcut.label} disabled={behaviour === "off"} />
        <p className="hint">Works from any app, so you can call the assistant up over your DAW.</p>
      </Section>

      <Section title="DAW support in this build">
        <p className="set-text">
          Each DAW gets the features its API or project format allows. Live features need that DAW connected (the REAPER bridge, Pro Tools, or Other
          live connections above); "partial" means Tolvane reads what the format makes possible, such as media but not plug-ins.
        </p>
        <div className="set-daws">
          {(catalog.data ?? []).map((e) => {
            const caps = e.info.capabilities;
            return (
              <div key={e.info.key} className="set-daw" aria-label={e.info.name} role="group">
                <div className="set-daw-head">
                  <span className="daw-tag">{e.info.short}</span>
                  <b>{e.info.name}</b>
                  {e.running && <span className="lamp ok" role="img" aria-label="Running" />}
                  <span className="set-muted">{sessionsText(e.sessions)}</span>
                </div>
                <ul className="plain-list set-caps">
                  {caps.map((c) => (
                    <li key={c.key} className={c.available ? "on" : ""}>
                      <span aria-hidden="true">{c.available ? "✓" : "·"}</span>
                      {c.label}
                      {c.level === "partial" ? " (partial)" : ""}
                      {!c.available && <span className="set-planned">Planned</span>}
                    </li>
                  ))}
                </ul>
              </div>
            );
          })}
        </div>
      </Section>

      <Section title="Changes made by Tolvane">
        <p className="set-text">Every organize run, media gather and inbox filing is recorded here and can be undone.</p>
        {(journal.data ?? []).length === 0 ? (
          <p className="set-muted">Nothing yet.</p>
        ) : (
          <ul className="plain-list set-rows">
            {(journal.data ?? []).slice(0, 30).map((b) => (
              <li key={b.id} className="set-row">
                <span className="grow">
                  {b.label} <span className="set-muted">{stepsLine(b.ops, b.createdAt)}</span>
                </span>
                {b.undone ? (
                  <span className="set-muted">Undone</span>
                ) : (
                  <button
                    className="btn small"
                    data-tip="Put things back as they were before this run. Files Tolvane copied go to the Trash."
                    onClick={() =>
                      undoRun(b.id).then((n) => {
                        toast(`Undone (${n} steps)`);
                        edited();
                      }, fail)
                    }
                  >
                    Undo
                  </button>
                )}
              </li>
            ))}
          </ul>
        )}
      </Section>

      <Section title="About">
        <div className="set-about">
          <AppTile />
          <div>
            <b>Tolvane</b>
            <div className="set-muted">Version {app.data?.version ?? ""}</div>
          </div>
        </div>
        <p className="set-text">
          Index and settings in <span className="mono selectable">{app.data?.dataDir ?? ""}</span>
        </p>
        <p className="set-text">
          Your project folders are the source of truth: each project keeps its details in a hidden .tolvane folder, so the index can always be
          rebuilt.
        </p>
      </Section>
    </section>
  );
}

function BridgeSection({ info, onInstalled }: { info: ReaperBridgeInfo | null; onInstalled: () => void }) {
  const toast = useToast();
  const [dir, setDir] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const state = bridgeState(info);
  const install = () => {
    setBusy(true);
    coreApi
      .installReaperBridge(dir ?? null)
      .then(() => {
        toast("Bridge installed. Restart REAPER to start it.");
        onInstalled();
      }, (err) => toast(errorText(err), true))
      .finally(() => setBusy(false));
  };
  const ping = () =>
    coreApi.reaperAction("ping").then(
      (r) => (r.ok ? toast("REAPER answered") : toast(r.message, true)),
      (err) => toast(errorText(err), true),
    );
  return (
    <Section title="REAPER bridge">
      <Lamp {...state} />
      <p className="set-text">
        A small script inside REAPER that lets Tolvane show what's open, save new versions with notes, add markers and drop files onto new tracks. It
        starts with REAPER and only exchanges files with Tolvane in its own folder.
      </p>
      <label className="set-field">
        <span className="label">REAPER resource folder</span>
        <input type="text" className="mono" value={dir ?? info?.resourceDir ?? ""} onChange={(e) => setDir(e.target.value)} />
      </label>
      <p className="hint">
        {info && !info.resourceDirExists ? "Not found. In REAPER: Options › Show REAPER resource path, then paste it here." : "Found."}
      </p>
      <div className="row">
        <button className="btn" disabled={busy} data-tip="Copies a small script into REAPER's Scripts folder and starts it with REAPER" onClick={install}>
          {info?.installed ? "Reinstall bridge" : "Install bridge"}
        </button>
        <button className="btn ghost" disabled={!info?.connected} data-tip="Check that REAPER answers" onClick={ping}>
          Test connection
        </button>
      </div>
      {info?.installed && !info.connected && (
        <p className="hint">
          Restart REAPER once after installing. To start it without restarting: Actions › Show action list › Load ReaScript, and pick
          Scripts/Tolvane/Tolvane_Bridge.lua.
        </p>
      )}
    </Section>
  );
}

