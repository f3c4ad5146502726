// The live connections to Ableton Live, Ardour, Audacity and Resolve.
import { useState } from "react";
import { coreApi, dawName, errorText, featureApi, useLoader, useToast } from "../shared";
import type { ConnectionInfo, LiveStatus } from "../shared";
import { connectedSessions } from "../shared/live";
import { DEFAULT_OSC_PORT, NOT_A_PORT, connectionState, portFromText } from "./rules";
import { Lamp, Section, StoredCheck } from "./parts";

const DESCRIPTIONS: Record<string, string> = {
  ableton:
    "A control surface script inside Live. Tolvane sees the open set's tracks, tempo and locators (and recognises which of your sets it is), adds locators, and puts dropped files on new audio tracks (Live 12.0.5 or newer).",
  ardour:
    "Tolvane reads which session Ardour or Mixbus has open. With Open Sound Control on, it can also save and add markers at the playhead, and shows the track count and sample rate.",
  audacity:
    "Tolvane reads which project Audacity opened last. With mod-script-pipe on, it can save, save a new version, add labels and import dropped files as new tracks.",
  resolve:
    "Through Resolve Studio's scripting: save, export numbered .drp versions into the project, add timeline markers and import files to the media pool. Tolvane matches the open project to an exported .drp or a Tolvane project with the same name.",
};

const SETUP_HINTS: Record<string, string> = {
  ardour: "In Ardour or Mixbus: Preferences › Control Surfaces, tick Open Sound Control. The port is 3819 unless you changed it there.",
  audacity: "In Audacity: Preferences › Modules, set mod-script-pipe to Enabled, then restart Audacity.",
  resolve: "In Resolve Studio: Preferences › System › General, set External scripting using to Local. Needs Python 3 (from python.org).",
};

export function ConnectionsSection({ live, edits, onEdited }: { live: LiveStatus; edits: number; onEdited: () => void }) {
  const running = JSON.stringify([...live.running].sort());
  const connected = JSON.stringify(connectedSessions(live).map((c) => [c.daw, c.name, c.actions.length]));
  const info = useLoader(() => featureApi.connectionsInfo(), [running, connected, edits]);
  return (
    <Section title="Other live connections">
      <p className="set-text">The assistant works live with these DAWs too, once each is set up below. Everything stays on this computer.</p>
      {info.error && <p className="set-error">{info.error}</p>}
      {(info.data ?? []).map((c) => (
        <ConnectionBlock key={c.daw} c={c} onEdited={onEdited} />
      ))}
    </Section>
  );
}

function ConnectionBlock({ c, onEdited }: { c: ConnectionInfo; onEdited: () => void }) {
  const toast = useToast();
  const fail = (err: unknown) => toast(errorText(err), true);
  const [library, setLibrary] = useState<string | null>(null);
  const [port, setPort] = useState<string | null>(null);
  const name = dawName(c.daw);
  const stored = String(c.port ?? DEFAULT_OSC_PORT);
  const noActions = !c.connected?.actions.length;

  const savePort = () => {
    const n = portFromText(port ?? stored);
    if (n === null) {
      toast(NOT_A_PORT, true);
      return;
    }
    coreApi.setSetting("ardour.oscPort", String(n)).then(() => {
      toast("Saved");
      setPort(null);
      onEdited();
    }, fail);
  };
  const installScript = () =>
    featureApi.installAbletonScript(library).then(() => {
      toast("Installed. In Live: Settings › Link, Tempo & MIDI, pick Tolvane as a Control Surface.");
      onEdited();
    }, fail);

  return (
    <div className="set-conn" role="group" aria-label={name}>
      <div className="set-conn-head">
        <b>{name}</b>
        <Lamp {...connectionState(c)} />
      </div>
      <p className="set-text">{DESCRIPTIONS[c.daw] ?? ""}</p>
      {c.daw === "ableton" && (
        <>
          <label className="set-field">
            <span className="label">Live User Library</span>
            <input type="text" className="mono" value={library ?? c.userLibrary ?? ""} onChange={(e) => setLibrary(e.target.value)} />
          </label>
          <p className="hint">{c.installed ? "Tolvane's control surface is installed here." : "Live shows this under Settings › Library › Location of User Library."}</p>
          <button className="btn" data-tip="Copies the Tolvane control surface into your User Library's Remote Scripts folder" onClick={installScript}>
            {c.installed ? "Reinstall control surface" : "Install control surface"}
          </button>
          {c.installed && c.enabled && !c.connected && (
            <p className="hint">
              In Live: Settings › Link, Tempo & MIDI › Control Surface, pick Tolvane (Input and Output: None). Restart Live if it isn't in the list yet.
            </p>
          )}
        </>
      )}
      {c.daw === "ardour" && (
        <div className="row">
          <label className="set-field inline">
            <span className="label">OSC port</span>
            <input type="text" className="mono port" value={port ?? stored} onChange={(e) => setPort(e.target.value)} />
          </label>
          <button className="btn small" disabled={port === null || port === stored} data-tip="Use this port to talk to Ardour" onClick={savePort}>
            Save port
          </button>
        </div>
      )}
      {c.daw === "resolve" && <p className="set-text">{c.python ? `Python: ${c.python}` : "Python 3 wasn't found on this computer."}</p>}
      {noActions && SETUP_HINTS[c.daw] && <p className="hint">{SETUP_HINTS[c.daw]}</p>}
      {c.running && c.error && c.enabled && <p className="set-error">{c.error}</p>}
      <StoredCheck
        checked={c.enabled}
        label={`Connect to ${name} while it's open`}
        onStore={(on) =>
          coreApi.setSetting(`connect.${c.daw}`, on ? "true" : "false").then(onEdited, (err) => {
            fail(err);
            throw err;
          })
        }
      />
    </div>
  );
}
