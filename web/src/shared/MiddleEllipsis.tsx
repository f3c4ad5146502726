// A path cut short in the middle: its start gives way first, and the end,
// which names the project and the track, stays readable as long as it fits.

/** The number of trailing path pieces kept whole: project, sessions folder, track. */
export const KEPT_PIECES = 3;

/** The path split before its last `kept` pieces (the separator stays with the start). */
export function splitPathEnd(path: string, kept = KEPT_PIECES): [string, string] {
  let at = path.length;
  for (let n = 0; n < kept; n++) {
    const sep = Math.max(path.lastIndexOf("/", at - 1), path.lastIndexOf("\\", at - 1));
    if (sep <= 0) return ["", path];
    at = sep;
  }
  return [path.slice(0, at + 1), path.slice(at + 1)];
}

export function MiddleEllipsis({ text, className }: { text: string; className?: string }) {
  const [start, end] = splitPathEnd(text);
  return (
    <span className={className ? `mid-ellipsis ${className}` : "mid-ellipsis"}>
      {start && <span className="mid-start">{start}</span>}
      <span className="mid-end" dir="rtl">
        <bdi dir="ltr">{end}</bdi>
      </span>
    </span>
  );
}
