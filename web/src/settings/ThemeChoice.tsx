// The three-way theme choice of the settings view and the setup wizard.
import { Segmented, errorText, setThemePreference, useThemePreference, useToast } from "../shared";
import type { SegmentOption, Theme } from "../shared";

const CHOICES: SegmentOption<Theme>[] = [
  { value: "dark", label: "Dark", tip: "Always dark" },
  { value: "light", label: "Light", tip: "Always light" },
  { value: "system", label: "Follow system", tip: "Follow your computer's light or dark setting" },
];

export function ThemeChoice() {
  const toast = useToast();
  const current = useThemePreference();
  return (
    <Segmented
      label="Appearance"
      options={CHOICES}
      value={current}
      onChoose={(pref) => setThemePreference(pref).catch((err) => toast(errorText(err), true))}
    />
  );
}
