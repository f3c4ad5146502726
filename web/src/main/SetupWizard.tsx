// The first-run wizard's welcome step; finishing stores "onboarded".
import { useRef, useState } from "react";
import { BusyMeter, coreApi, errorText, useModalFocus, useToast } from "../shared";
import { AppTile } from "./Splash";

export function SetupWizard({ onDone }: { onDone: () => void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);
  // Modal, without Escape: leaving the wizard is "Skip setup", which stores it.
  const layer = useRef<HTMLDivElement>(null);
  useModalFocus(layer);
  const finish = async () => {
    setBusy(true);
    try {
      await coreApi.setSetting("onboarded", "true");
      await coreApi.setSetting("daws.selected", "[]");
    } catch (err) {
      toast(errorText(err), true);
    } finally {
      setBusy(false);
      onDone();
    }
  };
  return (
    <div ref={layer} className="wizard" role="dialog" aria-modal="true" aria-label="Set up Tolvane">
      <div className="top" data-drag-region />
      <div className="body">
        <AppTile />
        <h1 className="page-title">
          Welcome to <b>Tolvane</b>
        </h1>
        <p>Let's get your sessions in order.</p>
        <p>
          Tolvane finds every project you've made, in every DAW, and helps you organize them by client and type without
          breaking a single link. It takes a couple of minutes, and nothing moves without you saying so.
        </p>
        <div className="actions">
          <button
            className="btn ghost"
            disabled={busy}
            data-tip="Go straight to the app. You can run setup again from Settings."
            onClick={finish}
          >
            {busy && <BusyMeter />}
            Skip setup
          </button>
        </div>
      </div>
    </div>
  );
}
