// Line icons on a 24 × 24 grid, stroked in the current text colour.

const PATHS: Record<string, string[]> = {
  library: ["M4 5h4v14H4z", "M10 5h4v14h-4z", "M16.5 5.5l3.5 1-3.5 12.5-3.2-.9"],
  sessions: ["M4 6h16", "M4 12h16", "M4 18h10"],
  search: ["M11 4a7 7 0 1 0 0 14a7 7 0 1 0 0-14z", "M16 16l4.5 4.5"],
  settings: ["M4 7h9", "M17 7h3", "M15 5v4", "M4 17h3", "M11 17h9", "M9 15v4", "M4 12h13", "M20 12h0"],
  sun: [
    "M12 8a4 4 0 1 0 0 8a4 4 0 1 0 0-8z",
    "M12 2v2M12 20v2M2 12h2M20 12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 6.3l1.4-1.4",
  ],
  moon: ["M20 14.5A8 8 0 0 1 9.5 4a8 8 0 1 0 10.5 10.5z"],
  plus: ["M12 5v14", "M5 12h14"],
  folder: ["M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"],
  play: ["M7 5l12 7-12 7z"],
  up: ["M6 15l6-6 6 6"],
  down: ["M6 9l6 6 6-6"],
  close: ["M6 6l12 12", "M18 6L6 18"],
  drop: ["M12 4v11", "M7.5 10.5L12 15l4.5-4.5", "M4 17v2a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-2"],
  arrow: ["M5 12h14", "M13 6l6 6-6 6"],
  deliver: ["M3 7l9-4 9 4-9 4z", "M3 7v10l9 4 9-4V7", "M12 11v10"],
  convert: ["M4 8h13", "M14 5l3 3-3 3", "M20 16H7", "M10 13l-3 3 3 3"],
  assistant: ["M4 6a2 2 0 0 1 2-2h12a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2h-7l-4 4v-4H6a2 2 0 0 1-2-2z", "M9 10h.01M15 10h.01"],
  refresh: ["M20 11a8 8 0 0 0-14.5-4.5L4 8", "M4 4v4h4", "M4 13a8 8 0 0 0 14.5 4.5L20 16", "M20 20v-4h-4"],
  marker: ["M6 3v18", "M6 4h11l-2.5 4L17 12H6"],
  check: ["M5 12.5l4.5 4.5L19 7.5"],
  inbox: ["M3 13l3-8h12l3 8", "M3 13v6h18v-6", "M3 13h5l1.5 2.5h5L16 13h5"],
  organize: ["M4 4h6v6H4z", "M14 4h6v6h-6z", "M4 14h6v6H4z", "M17 14v6", "M14 17h6"],
  template: ["M5 3h10l4 4v14H5z", "M15 3v4h4", "M8.5 12h7", "M8.5 16h7"],
};

export const ICON_NAMES = Object.keys(PATHS);

export function Icon({ name, size = 20, stroke = 1.6 }: { name: string; size?: number; stroke?: number }) {
  const paths = Object.prototype.hasOwnProperty.call(PATHS, name) ? PATHS[name] : [];
  return (
    <svg
      className="icon"
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={stroke}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      {paths.map((d, i) => (
        <path key={i} d={d} />
      ))}
    </svg>
  );
}

/** Four bars that rise and fall beside the text of a busy button. */
export function BusyMeter({ label }: { label?: string }) {
  const bars = (
    <>
      <i />
      <i />
      <i />
      <i />
    </>
  );
  return label ? (
    <span className="busy-meter" role="status" aria-live="polite" aria-label={label}>
      {bars}
    </span>
  ) : (
    <span className="busy-meter" aria-hidden="true">
      {bars}
    </span>
  );
}
