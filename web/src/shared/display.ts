// Display rules shared by every view: times, dates, versions, sizes, plurals,
// file names, the colour of a name and the style of a unit's stage.

const MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

/** A time in Unix seconds, relative to now ("just now", "5m ago", … or the date). */
export function timeAgo(unixSeconds: number | null | undefined, nowMs: number = Date.now()): string {
  if (!unixSeconds) return "never";
  const ago = Math.max(0, nowMs / 1000 - unixSeconds);
  if (ago < 45) return "just now";
  if (ago < 3600) return `${Math.round(ago / 60)}m ago`;
  if (ago < 86400) return `${Math.round(ago / 3600)}h ago`;
  if (ago < 7 * 86400) return `${Math.round(ago / 86400)}d ago`;
  const d = new Date(unixSeconds * 1000);
  return `${MONTHS[d.getMonth()]} ${d.getDate()}, ${d.getFullYear()}`;
}

/** A due date as short month and day; a 10-character date is read as local noon. */
export function dueDate(text: string | null | undefined): string {
  if (!text) return "";
  const d = text.length === 10 ? new Date(`${text}T12:00:00`) : new Date(text);
  if (Number.isNaN(d.getTime())) return text;
  return `${MONTHS[d.getMonth()]} ${d.getDate()}`;
}

export function versionLabel(version: number | null | undefined): string {
  if (!version) return "—";
  return `v${String(version).padStart(3, "0")}`;
}

export function byteSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 ** 2) return `${Math.round(bytes / 1024)} KB`;
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`;
  return `${(bytes / 1024 ** 3).toFixed(2)} GB`;
}

export function countOf(n: number, noun: string, plural?: string): string {
  return `${n} ${n === 1 ? noun : (plural ?? `${noun}s`)}`;
}

export function fileName(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts.length ? parts[parts.length - 1] : "";
}

export const NAME_COLOURS = ["#c18cff", "#5bc0eb", "#3ddc97", "#f5b83d", "#ff7a59", "#7aa2ff", "#e66fa8", "#9bd15b"];

export function nameColour(text: string): string {
  let h = 0;
  const lower = text.toLowerCase();
  // Per character (code point), each counted by its first UTF-16 code unit.
  for (const ch of lower) {
    h = (Math.imul(h, 31) + ch.charCodeAt(0)) >>> 0;
  }
  return NAME_COLOURS[h % 8];
}

export const DONE_STAGES = ["Approved", "Delivered", "Done", "Published", "Final", "Mixed", "Mastered"];

export type StageClass = "done" | "plain" | "early" | "mid";

export function stageClass(stage: string, stages: string[]): StageClass {
  if (DONE_STAGES.includes(stage)) return "done";
  const at = stages.indexOf(stage);
  if (at < 0) return "plain";
  return at < stages.length / 3 ? "early" : "mid";
}
