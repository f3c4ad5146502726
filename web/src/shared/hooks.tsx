// Small state hooks every view shares, one behaviour each.
import { createContext, useCallback, useContext, useEffect, useRef, useState } from "react";
import type { ReactNode } from "react";
import { coreApi, featureApi } from "./api";
import { errorText } from "./errors";
import type { EventName, EventPayloads } from "./events";
import { DEFAULT_SHORTCUT, shortcutLabel } from "./shortcuts";
import { subscribe } from "./subscribe";
import type { LiveStatus } from "./types";

/** Subscribes while the component is shown; the handler may change between renders. */
export function useEvent<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): void {
  const ref = useRef(handler);
  ref.current = handler;
  useEffect(() => subscribe(event, (p) => ref.current(p)), [event]);
}

/** Grows by one on every "index-changed"; views list it among their load inputs. */
export function useIndexCounter(): number {
  const [n, setN] = useState(0);
  useEvent("index-changed", () => setN((v) => v + 1));
  return n;
}

export const EMPTY_LIVE: LiveStatus = { reaper: null, protools: null, running: [], connected: [] };

export function useLiveStatus(): LiveStatus {
  const [live, setLive] = useState<LiveStatus>(EMPTY_LIVE);
  const heard = useRef(false);
  useEffect(() => {
    let alive = true;
    coreApi
      .liveContext()
      .then((ctx) => {
        if (!alive || heard.current || !ctx) return;
        setLive({ reaper: ctx.reaper, protools: ctx.protools, running: ctx.running ?? [], connected: ctx.connected ?? [] });
      })
      .catch(() => {});
    return () => {
      alive = false;
    };
  }, []);
  useEvent("live-changed", (payload) => {
    if (payload && typeof payload === "object") {
      heard.current = true;
      setLive(payload);
    }
  });
  return live;
}

export function useScanning(): boolean {
  const [scanning, setScanning] = useState(false);
  useEvent("scan-started", () => setScanning(true));
  useEvent("scan-finished", () => setScanning(false));
  return scanning;
}

export function useAssistantBehaviour(): string {
  const [behaviour, setBehaviour] = useState("auto");
  const heard = useRef(false);
  useEffect(() => {
    featureApi
      .getAssistantBehaviour()
      .then((b) => {
        if (typeof b === "string" && !heard.current) setBehaviour(b);
      })
      .catch(() => {});
  }, []);
  useEvent("assistant-behaviour", (b) => {
    if (typeof b === "string") {
      heard.current = true;
      setBehaviour(b);
    }
  });
  return behaviour;
}

export function useAssistantShortcut(): { text: string; label: string } {
  const [text, setText] = useState(DEFAULT_SHORTCUT);
  const heard = useRef(false);
  useEffect(() => {
    featureApi
      .getAssistantShortcut()
      .then((s) => {
        if (typeof s === "string" && !heard.current) setText(s);
      })
      .catch(() => {});
  }, []);
  useEvent("assistant-shortcut", (s) => {
    if (typeof s === "string") {
      heard.current = true;
      setText(s);
    }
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
  const latest = useRef(0);
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    const serial = ++latest.current;
    setState((s) => ({ data: s.key === key ? s.data : null, error: null, loading: true, key }));
    loadRef.current().then(
      (data) => {
        if (serial === latest.current) setState({ data, error: null, loading: false, key });
      },
      (err) => {
        if (serial === latest.current) setState((s) => ({ data: s.data, error: errorText(err), loading: false, key }));
      },
    );
    return () => {
      // Leaving the view, or a newer load, makes this answer stale.
      if (serial === latest.current) latest.current++;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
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
  const toast = useCallback<ToastFn>((text, bad = false) => {
    const id = Date.now() + Math.random();
    setToasts((list) => [...list, { id, text, bad }]);
    window.setTimeout(() => setToasts((list) => list.filter((t) => t.id !== id)), bad ? BAD_TOAST_MS : TOAST_MS);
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

/** The modal layer: a press on the scrim closes the dialog, a press inside does not. */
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
  return (
    <div
      className="scrim"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className={wide ? "dialog wide" : "dialog"} role="dialog" aria-modal="true" aria-label={label}>
        {children}
      </div>
    </div>
  );
}
