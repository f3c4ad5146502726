// What every shape of the assistant shows of the session: its name, status
// word, lamp and what the DAW can do with it.
import { dawName } from "../shared";
import type { LiveContext } from "../shared";
import { connectedMatch, lampOf, statusWord } from "./live";
import type { Mode } from "./modes";

/** The session's name without its extension and trailing version suffix. */
export function displayName(name: string | undefined | null): string {
  if (!name) return "No session yet";
  return name.replace(/\.[^./\\]+$/, "").replace(/[ _-]+v\d+$/i, "");
}

export interface SessionView {
  ctx: LiveContext | null;
  /** null until the first live context arrives. */
  name: string | null;
  status: string;
  /** The lamp's class names. */
  lamp: string;
  daw: string;
  /** A session the DAW itself reports (bridge or connection), not a guess. */
  live: boolean;
  capable: (capability: string) => boolean;
}

export function sessionView(ctx: LiveContext | null): SessionView {
  const active = ctx?.active ?? null;
  const lampState = lampOf(ctx);
  return {
    ctx,
    name: ctx ? displayName(active?.name) : null,
    status: statusWord(ctx),
    lamp: lampState === "idle" ? "lamp" : `lamp ${lampState}`,
    daw: active ? dawName(active.daw) : "",
    live: active?.source === "reaper-bridge" || active?.source === "protools-bridge" || connectedMatch(ctx) !== null,
    capable: (c) => (active?.capabilities ?? []).includes(c),
  };
}

/** What a shape gets besides the session: whether it is leaving, and a way to ask for another shape. */
export interface ShapeProps {
  session: SessionView;
  leaving: boolean;
  onMode: (mode: Mode) => void;
}
