// What the assistant shows and when: whether its window is visible, the live
// context (fetched every few seconds and on changes, only while visible), the
// inbox files, and the shape asked for from outside the page.
import { useCallback, useEffect, useRef, useState } from "react";
import { coreApi, featureApi, quietly, shellHost, useEvent } from "../shared";
import type { InboxItem, LiveContext } from "../shared";
import type { ModeMachine } from "./modes";

export const LIVE_REFRESH_MS = 5000;
export const ARRIVE_MS = 2600;

export interface LiveData {
  visible: boolean;
  /** Off while the window is hidden: the page then renders nothing. */
  rendering: boolean;
  /** Raised each time the window is shown, so the shape plays its entry again. */
  shown: number;
  arriving: boolean;
  ctx: LiveContext | null;
  inbox: InboxItem[];
  refresh: () => void;
  refreshInbox: () => void;
}

export function useLiveData(machine: ModeMachine): LiveData {
  const [visible, setVisible] = useState(false);
  const [rendering, setRendering] = useState(true);
  const [shown, setShown] = useState(0);
  const [arriving, setArriving] = useState(false);
  const [ctx, setCtx] = useState<LiveContext | null>(null);
  const [inbox, setInbox] = useState<InboxItem[]>([]);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;

  const refresh = useCallback(() => {
    if (!visibleRef.current) return;
    coreApi
      .liveContext()
      .then((c) => c && setCtx(c))
      .catch(quietly("refreshing the live context"));
  }, []);
  const refreshInbox = useCallback(() => {
    featureApi
      .inboxItems()
      .then(setInbox)
      .catch(quietly("loading the inbox"));
  }, []);

  useEffect(() => {
    coreApi
      .getSettings()
      .then((s) => machine.external(s?.["assistant.mode"]))
      .catch(quietly("reading the assistant's last shape"));
    shellHost()
      .isWindowVisible()
      .then((v) => {
        setVisible(v);
        visibleRef.current = v;
        if (v) {
          refresh();
          refreshInbox();
        }
      })
      .catch(quietly("asking whether the assistant is shown"));
    const timer = window.setInterval(refresh, LIVE_REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [machine, refresh, refreshInbox]);

  useEvent("live-changed", refresh);
  useEvent("index-changed", refresh);
  useEvent("inbox-changed", refreshInbox);
  useEvent("assistant-mode", (m) => machine.external(m));
  useEvent("assistant-arrive", () => {
    setArriving(true);
    window.setTimeout(() => setArriving(false), ARRIVE_MS);
  });
  useEvent("assistant-visible", (v) => {
    setRendering(v === true);
    setVisible(v === true);
    visibleRef.current = v === true;
    if (v === true) {
      setShown((n) => n + 1);
      refresh();
      refreshInbox();
    }
  });

  return { visible, rendering, shown, arriving, ctx, inbox, refresh, refreshInbox };
}
