// The assistant tucks itself away as a dot when nobody has used it for a
// while: any sign of the user counts as activity; an idle check runs on a timer.
import { useCallback, useEffect, useRef } from "react";
import { IDLE_CHECK_MS, shouldTuck } from "./modes";
import type { Mode, ModeMachine } from "./modes";

export interface IdleFacts {
  busy: boolean;
  dragging: boolean;
  visible: boolean;
  mode: Mode;
}

/** The time of the last activity, and `touch` to note one now. */
export function useActivity(): { activity: { current: number }; touch: () => void } {
  const activity = useRef(Date.now());
  const touch = useCallback(() => (activity.current = Date.now()), []);
  return { activity, touch };
}

export function useIdleTuck(machine: ModeMachine, facts: IdleFacts, activity: { current: number }, touch: () => void): void {
  const pointerInside = useRef(false);
  const latest = useRef(facts);
  latest.current = facts;
  useEffect(() => {
    const events = ["pointermove", "keydown", "focus", "blur"] as const;
    events.forEach((e) => window.addEventListener(e, touch));
    const enter = () => {
      pointerInside.current = true;
      touch();
    };
    const leave = () => {
      pointerInside.current = false;
      touch();
    };
    document.documentElement.addEventListener("pointerenter", enter);
    document.documentElement.addEventListener("pointerleave", leave);
    const timer = window.setInterval(() => {
      const tuck = shouldTuck({
        ...latest.current,
        pointerInside: pointerInside.current,
        focused: document.hasFocus(),
        lastActivity: activity.current,
        now: Date.now(),
      });
      if (tuck) machine.request("dot");
    }, IDLE_CHECK_MS);
    return () => {
      events.forEach((e) => window.removeEventListener(e, touch));
      document.documentElement.removeEventListener("pointerenter", enter);
      document.documentElement.removeEventListener("pointerleave", leave);
      window.clearInterval(timer);
    };
  }, [machine, touch, activity]);
}
