// Small state hooks every view shares, one behaviour each.
import { createContext, useCallback, useContext, useEffect, useRef, useState } from "react";
import type { ReactNode, RefObject } from "react";
import { coreApi, featureApi } from "./api";
import { errorText, quietly } from "./errors";
import type { EventName, EventPayloads } from "./events";
import { DEFAULT_SHORTCUT, shortcutLabel } from "./shortcuts";
import { subscribe } from "./subscribe";
import { onThemePreference, themePreference } from "./theme";
import type { AssistantBehaviour, LiveStatus } from "./types";

/** Subscribes while the component is shown; the handler may change between renders. */
export function useEvent<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => subscribe(event, (p) => ref.current(p)), [event]);
}

/** The stored theme preference, followed as it changes. */
export function useThemePreference(): string {
  const [state, setState] = useState({ pref: themePreference, n: 0 });
  // The counter re-renders on a system scheme change under "system" too.
  useEffect(() => onThemePreference((pref) => setState((s) => ({ pref, n: s.n + 1 }))), []);
  return state.pref;
}

/** Grows by one on every "index-changed"; views list it among their load inputs. */
export function useIndexCounter(): number {
  const [n, setN] = useState(0);
  useEvent("index-changed", () => setN((v) => v + 1));
  return n;
}

/**
 * A value the back end holds and announces: loaded once, then followed by
 * `event`. An event that arrives before the load answers wins over it. Both
 * the answer and each payload go through `accept`, which returns the value
 * or undefined for anything the view ignores.
 */
export function useBackendValue<T, A, E extends EventName>(
  load: () => Promise<A>,
  event: E,
  initial: T,
  accept: { answer: (answer: A) => T | undefined; payload: (payload: EventPayloads[E]) => T | undefined },
): T {
  const [value, setValue] = useState<T>(initial);
  const heard = useRef(false);
  const loadRef = useRef(load);
  const acceptRef = useRef(accept);
  acceptRef.current = accept;
  useEffect(() => {
    let alive = true;
    loadRef
      .current()
      .then((answer) => {
        const loaded = acceptRef.current.answer(answer);
        if (alive && !heard.current && loaded !== undefined) setValue(loaded);
      })
      .catch(quietly(`loading what "${event}" announces`));
    return () => {
      alive = false;
    };
  }, [event]);
  useEvent(event, (payload) => {
    const announced = acceptRef.current.payload(payload);
    if (announced === undefined) return;
    heard.current = true;
    setValue(announced);
  });
  return value;
}

/** Takes a decoded answer or payload as it is. */
const asSent = <T,>(value: T): T => value;

export const EMPTY_LIVE: LiveStatus = { reaper: null, protools: null, running: [], connected: [] };

export function useLiveStatus(): LiveStatus {
  return useBackendValue(() => coreApi.liveContext(), "live-changed", EMPTY_LIVE, {
    answer: (ctx) => ({ reaper: ctx.reaper, protools: ctx.protools, running: ctx.running, connected: ctx.connected }),
    payload: (status) => status,
  });
}

export function useScanning(): boolean {
  const [scanning, setScanning] = useState(false);
  useEvent("scan-started", () => setScanning(true));
  useEvent("scan-finished", () => setScanning(false));
  return scanning;
}

export function useAssistantBehaviour(): AssistantBehaviour {
  return useBackendValue<AssistantBehaviour, AssistantBehaviour, "assistant-behaviour">(
    () => featureApi.getAssistantBehaviour(),
    "assistant-behaviour",
    "auto",
    { answer: asSent, payload: asSent },
  );
}

export function useAssistantShortcut(): { text: string; label: string } {
  const text = useBackendValue(() => featureApi.getAssistantShortcut(), "assistant-shortcut", DEFAULT_SHORTCUT, {
    answer: asSent,
    payload: asSent,
  });
  return { text, label: shortcutLabel(text) };
}

export interface Loaded<T> {
  data: T | null;
  error: string | null;
  loading: boolean;
  reload: () => void;
}

/**
 * Runs one command and keeps its answer. A change of the inputs or of the key
 * starts a new load (a new key also drops the old data at once); an answer is
 * dropped when a newer load started or the view was left before it arrived.
 */
export function useLoader<T>(load: () => Promise<T>, inputs: unknown[], key?: string): Loaded<T> {
  const [state, setState] = useState<{ data: T | null; error: string | null; loading: boolean; key?: string }>({
    data: null,
    error: null,
    loading: true,
    key,
  });
  const [tick, setTick] = useState(0);
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    let current = true;
    setState((s) => ({ data: s.key === key ? s.data : null, error: null, loading: true, key }));
    loadRef.current().then(
      (data) => {
        if (current) setState({ data, error: null, loading: false, key });
      },
      (err) => {
        if (current) setState((s) => ({ data: s.data, error: errorText(err), loading: false, key }));
      },
    );
    return () => {
      // Leaving the view, or a newer load, makes this answer stale.
      current = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the caller's inputs are the dependencies
  }, [...inputs, key, tick]);

  const reload = useCallback(() => setTick((t) => t + 1), []);
  return { data: state.data, error: state.error, loading: state.loading, reload };
}

export const TOAST_MS = 3200;
export const BAD_TOAST_MS = 6000;

export interface Toast {
  id: number;
  text: string;
  bad: boolean;
}

type ToastFn = (text: string, bad?: boolean) => void;
const ToastContext = createContext<ToastFn>(() => {});

export function useToast(): ToastFn {
  return useContext(ToastContext);
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  // A toast's timer ends with the provider: none fires once it is gone.
  const timers = useRef(new Set<number>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) window.clearTimeout(timer);
      pending.clear();
    };
  }, []);
  const toast = useCallback<ToastFn>((text, bad = false) => {
    const id = Date.now() + Math.random();
    setToasts((list) => [...list, { id, text, bad }]);
    const timer = window.setTimeout(() => {
      timers.current.delete(timer);
      setToasts((list) => list.filter((t) => t.id !== id));
    }, bad ? BAD_TOAST_MS : TOAST_MS);
    timers.current.add(timer);
  }, []);
  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toasts" aria-live="polite">
        {toasts.map((t) => (
          <div key={t.id} className={t.bad ? "toast bad" : "toast"} role={t.bad ? "alert" : "status"}>
            {t.text}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}

/** Opens a session in its DAW and toasts the answer, or the failure. */
export function useOpenSession(): (path: string) => void {
  const toast = useToast();
  return useCallback(
    (path: string) => {
      coreApi.openSession(path).then(
        (text) => toast(text),
        (err) => toast(errorText(err), true),
      );
    },
    [toast],
  );
}

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

/**
 * Keeps the keyboard inside a modal layer while it is shown: its first
 * control takes the focus (unless one of its controls took it already),
 * Tab and Shift+Tab go round inside it, Escape calls `onEscape` when there
 * is one, and the focus goes back where it was once the layer goes.
 */
export function useModalFocus(layerRef: RefObject<HTMLElement | null>, onEscape?: () => void): void {
  // Read while rendering: a control of the layer may take the focus before any effect runs.
  const [focusedBefore] = useState(() => (typeof document === "undefined" ? null : document.activeElement));
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const layer = layerRef.current;
    if (!layer) return;
    if (!layer.contains(document.activeElement)) layer.querySelector<HTMLElement>(FOCUSABLE)?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape" && escape.current) {
        e.preventDefault();
        e.stopPropagation();
        escape.current();
        return;
      }
      if (e.key !== "Tab") return;
      const controls = [...layer.querySelectorAll<HTMLElement>(FOCUSABLE)];
      const inside = layer.contains(document.activeElement);
      if (controls.length === 0) {
        e.preventDefault();
      } else if (e.shiftKey && (!inside || document.activeElement === controls[0])) {
        e.preventDefault();
        controls[controls.length - 1].focus();
      } else if (!e.shiftKey && (!inside || document.activeElement === controls[controls.length - 1])) {
        e.preventDefault();
        controls[0].focus();
      }
    };
    layer.addEventListener("keydown", onKey);
    return () => {
      layer.removeEventListener("keydown", onKey);
      if (focusedBefore instanceof HTMLElement && focusedBefore.isConnected) focusedBefore.focus();
    };
  }, [layerRef, focusedBefore]);
}

/**
 * The modal layer: a press on the scrim closes the dialog, a press inside
 * does not; Escape closes it and the keyboard stays inside (useModalFocus).
 */
export function Dialog({
  label,
  wide,
  onClose,
  children,
}: {
  label: string;
  wide?: boolean;
  onClose: () => void;
  children: ReactNode;
}) {
  const layer = useRef<HTMLDivElement>(null);
  useModalFocus(layer, onClose);
  return (
    <div
      className="scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div ref={layer} className={wide ? "dialog wide" : "dialog"} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
