import { useEffect, useState } from "react";
import { Icon } from "../shared";

export const SPLASH_FADE_MS = 1500;
export const SPLASH_GONE_MS = 1950;
export const SPLASH_REDUCED_FADE_MS = 500;
export const SPLASH_REDUCED_GONE_MS = 700;

function reducedMotion(): boolean {
  try {
    return window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  } catch {
    return false;
  }
}

export function AppTile({ small }: { small?: boolean }) {
  return (
    <div className={small ? "app-tile small" : "app-tile"}>
      <Icon name="play" size={small ? 16 : 38} stroke={small ? 2 : 1.8} />
    </div>
  );
}

export function Splash() {
  const [phase, setPhase] = useState<"shown" | "fading" | "gone">("shown");
  useEffect(() => {
    const reduced = reducedMotion();
    const fade = window.setTimeout(() => setPhase("fading"), reduced ? SPLASH_REDUCED_FADE_MS : SPLASH_FADE_MS);
    const gone = window.setTimeout(() => setPhase("gone"), reduced ? SPLASH_REDUCED_GONE_MS : SPLASH_GONE_MS);
    return () => {
      window.clearTimeout(fade);
      window.clearTimeout(gone);
    };
  }, []);
  if (phase === "gone") return null;
  return (
    <div className={phase === "fading" ? "splash fading" : "splash"} role="status" aria-label="Tolvane is starting">
      <AppTile />
      <div className="word">Tolvane</div>
    </div>
  );
}
