export const DAW_LABELS: Record<string, { name: string; short: string }> = {
  reaper: { name: "REAPER", short: "RPR" },
  "pro-tools": { name: "Pro Tools", short: "PT" },
  resolve: { name: "DaVinci Resolve", short: "DVR" },
  audacity: { name: "Audacity", short: "AUD" },
  ardour: { name: "Ardour / Mixbus", short: "ARD" },
  ableton: { name: "Ableton Live", short: "ALS" },
  "studio-pro": { name: "Fender Studio Pro", short: "S1" },
  cubase: { name: "Cubase / Nuendo", short: "CPR" },
  logic: { name: "Logic Pro", short: "LGC" },
  "fl-studio": { name: "FL Studio", short: "FLP" },
  bitwig: { name: "Bitwig Studio", short: "BWS" },
  audition: { name: "Adobe Audition", short: "AU" },
  garageband: { name: "GarageBand", short: "GB" },
};

const has = (key: string) => Object.prototype.hasOwnProperty.call(DAW_LABELS, key);

export function dawName(key: string): string {
  return has(key) ? DAW_LABELS[key].name : key;
}

export function dawShort(key: string): string {
  return has(key) ? DAW_LABELS[key].short : key.slice(0, 3).toUpperCase();
}
