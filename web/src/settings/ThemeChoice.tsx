// The three-way theme choice of the settings view and the setup wizard.
import { errorText, setThemePreference, useThemePreference, useToast } from "../shared";

const CHOICES: [string, string, string][] = [
  ["dark", "Dark", "Always dark"],
  ["light", "Light", "Always light"],
  ["system", "Follow system", "Follow your computer's light or dark setting"],
];

export function ThemeChoice() {
  const toast = useToast();
  const current = useThemePreference();
  return (
    <div className="seg" role="radiogroup" aria-label="Appearance">
      {CHOICES.map(([pref, label, tip]) => (
        <button
          key={pref}
          role="radio"
          aria-checked={current === pref}
          className={current === pref ? "seg-btn on" : "seg-btn"}
          data-tip={tip}
          onClick={() => setThemePreference(pref).catch((err) => toast(errorText(err), true))}
        >
          {label}
        </button>
      ))}
    </div>
  );
}
