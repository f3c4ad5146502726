// The assistant's shortcut: shown in a key cap, changed by pressing the keys.
import { useEffect, useState } from "react";
import { DEFAULT_SHORTCUT, errorText, featureApi, shortcutLabel, useToast } from "../shared";
import { LISTENING_PROMPT, capturePress } from "./rules";

export function ShortcutControl({ text, label, disabled }: { text: string; label: string; disabled: boolean }) {
  const toast = useToast();
  const [listening, setListening] = useState(false);
  const [held, setHeld] = useState(LISTENING_PROMPT);

  useEffect(() => {
    if (!listening) return;
    const onKey = (e: KeyboardEvent) => {
      e.preventDefault();
      e.stopPropagation();
      const got = capturePress(e);
      if (got.kind === "cancel") setListening(false);
      else if (got.kind === "held") setHeld(got.label);
      else {
        setListening(false);
        featureApi.setAssistantShortcut(got.text).then(
          (stored) => toast(`Shortcut is now ${shortcutLabel(stored)}`),
          (err) => toast(errorText(err), true),
        );
      }
    };
    // Taken before anything else in the window sees it.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [listening, toast]);

  const reset = () =>
    featureApi.setAssistantShortcut(null).then(
      (stored) => toast(`Back to ${shortcutLabel(stored)}`),
      (err) => toast(errorText(err), true),
    );

  return (
    <div className="row shortcut">
      <kbd className={listening ? "keycap listening" : "keycap"} aria-live="polite">
        {listening ? held : label}
      </kbd>
      {listening ? (
        <button className="btn small" data-tip="Keep the current shortcut" onClick={() => setListening(false)}>
          Cancel
        </button>
      ) : (
        <button
          className="btn small"
          disabled={disabled}
          data-tip="Press this, then the keys you want. Use at least one of Control, Option/Alt or Command, plus a key."
          onClick={() => {
            setHeld(LISTENING_PROMPT);
            setListening(true);
          }}
        >
          Change shortcut
        </button>
      )}
      {!listening && text !== DEFAULT_SHORTCUT && (
        <button className="btn small ghost" disabled={disabled} data-tip="Back to Control + Option + Space" onClick={reset}>
          Reset
        </button>
      )}
    </div>
  );
}
