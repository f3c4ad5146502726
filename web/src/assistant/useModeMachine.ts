// The assistant's shape as React state: one mode machine for the page's
// life, asking the back end to change the window through `assistant_mode`.
import { useEffect, useMemo, useRef, useState } from "react";
import { coreApi } from "../shared";
import { ModeMachine } from "./modes";
import type { ModeView } from "./modes";

const reducedMotion = () =>
  typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)").matches
    : false;

export function useModeMachine(onEnter: () => void): [ModeMachine, ModeView] {
  const enter = useRef(onEnter);
  enter.current = onEnter;
  const machine = useMemo(
    () =>
      new ModeMachine(
        {
          setTimeout: (fn, ms) => window.setTimeout(fn, ms),
          clearTimeout: (id) => window.clearTimeout(id),
          afterFrames: (n, fn) => {
            const step = (left: number) => (left <= 0 ? fn() : requestAnimationFrame(() => step(left - 1)));
            step(n);
          },
          reducedMotion,
          callMode: (mode) => coreApi.assistantMode(mode),
        },
        () => enter.current(),
      ),
    [],
  );
  const [view, setView] = useState<ModeView>(machine.view());
  useEffect(() => {
    const off = machine.subscribe(setView);
    return () => {
      off();
    };
  }, [machine]);
  useEffect(() => () => machine.dispose(), [machine]);
  return [machine, view];
}
