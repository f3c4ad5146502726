// The first-run setup: theme, DAWs, the library folder, finding existing
// sessions, organizing what was found, and the connections worth making.
import { useRef } from "react";
import { useModalFocus } from "../shared";
import { WIZARD_STEPS } from "./rules";
import { useSetupWizard } from "./useSetupWizard";
import { DawsStep, DoneStep, LibraryStep, ReviewStep, ScanStep, WelcomeStep } from "./WizardSteps";
import "./settings.css";

export function SetupWizard({ onDone }: { onDone: () => void }) {
  const w = useSetupWizard(onDone);
  // Modal, without Escape: leaving the wizard is "Skip setup", which stores it.
  const layer = useRef<HTMLDivElement>(null);
  useModalFocus(layer);
  const at = WIZARD_STEPS.indexOf(w.step);

  return (
    <div ref={layer} className="wizard" role="dialog" aria-modal="true" aria-label="Set up Tolvane">
      <div className="top wz-top" data-drag-region>
        <div className="wz-marks" aria-hidden="true">
          {WIZARD_STEPS.map((s, i) => (
            <i key={s} className={i <= at ? "lit" : ""} />
          ))}
        </div>
      </div>
      <div className={w.step === "review" ? "body wz-body wide" : "body wz-body"}>
        {w.step === "welcome" && <WelcomeStep w={w} />}
        {w.step === "daws" && <DawsStep w={w} />}
        {w.step === "library" && <LibraryStep w={w} />}
        {w.step === "scan" && <ScanStep w={w} />}
        {w.step === "review" && <ReviewStep w={w} />}
        {w.step === "done" && <DoneStep w={w} />}
      </div>
    </div>
  );
}
