// Shapes shown while a view's first load runs. Every placeholder shares one
// shimmer cycle aligned to the page clock, so one shown later is in step.
import type { ReactNode } from "react";

export const SHIMMER_MS = 2600;

function shimmerStyle() {
  const now = typeof performance === "undefined" ? 0 : performance.now();
  return { animationDelay: `-${Math.round(now % SHIMMER_MS)}ms` };
}

/** Bar heights of a waveform-like strip on a 240 × 40 grid, drawn from a seed. */
export function waveformBars(seed: number): { x: number; height: number }[] {
  const bars = [];
  for (let x = 0; x < 240; x += 2) {
    const g = 0.35 + 0.65 * Math.abs(Math.sin(0.021 * x + 1.7 * seed)) * (0.55 + 0.45 * Math.sin(0.09 * x + seed));
    const v = 0.7 + 0.3 * Math.abs(Math.sin(1.37 * x + 3.1 * seed));
    bars.push({ x, height: Math.max(1.5, g * v * 40 * 0.92) });
  }
  return bars;
}

const masks = new Map<number, string>();

function waveformMask(seed: number): string {
  let url = masks.get(seed);
  if (url === undefined) {
    const rects = waveformBars(seed)
      .map((b) => `<rect x="${b.x}" y="${(20 - b.height / 2).toFixed(2)}" width="1.2" height="${b.height.toFixed(2)}"/>`)
      .join("");
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 240 40" preserveAspectRatio="none">${rects}</svg>`;
    url = `url("data:image/svg+xml,${encodeURIComponent(svg)}")`;
    masks.set(seed, url);
  }
  return url;
}

export function LoadingRegion({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="loading" role="status" aria-live="polite">
      <span className="visually-hidden">{label}</span>
      <div aria-hidden="true">{children}</div>
    </div>
  );
}

export function CardPlaceholders({ count = 6 }: { count?: number }) {
  return (
    <div className="ph-cards">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="ph-card">
          <div className="ph-bar shimmer" style={{ ...shimmerStyle(), width: "55%" }} />
          <div className="ph-bar shimmer" style={{ ...shimmerStyle(), width: "35%" }} />
          <div className="ph-wave shimmer" style={{ ...shimmerStyle(), maskImage: waveformMask(i + 1), WebkitMaskImage: waveformMask(i + 1) }} />
        </div>
      ))}
    </div>
  );
}

export function LanePlaceholders({ count = 3 }: { count?: number }) {
  return (
    <div className="ph-lanes">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className="ph-lane">
          <div className="ph-bar shimmer" style={{ ...shimmerStyle(), width: 120 }} />
          <div className="ph-wave shimmer" style={{ ...shimmerStyle(), maskImage: waveformMask(i + 7), WebkitMaskImage: waveformMask(i + 7) }} />
        </div>
      ))}
    </div>
  );
}

export function RowPlaceholders({ rows = 6 }: { rows?: number }) {
  return (
    <div className="ph-rows">
      {Array.from({ length: rows }, (_, i) => (
        <div key={i} className="ph-row">
          <div className="ph-bar shimmer" style={{ ...shimmerStyle(), width: `${40 + ((i * 17) % 40)}%` }} />
          <div className="ph-bar shimmer" style={{ ...shimmerStyle(), width: "12%" }} />
        </div>
      ))}
    </div>
  );
}
