// The floating assistant's page: the session open in the front DAW as a
// pill, a panel or a dot, with the few actions that make sense without
// switching windows. The back end owns the window; this page asks it to
// change shape through `assistant_mode`.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  BusyMeter,
  Icon,
  TooltipHost,
  coreApi,
  dawName,
  errorText,
  featureApi,
  quietly,
  shellHost,
  timeAgo,
  useEvent,
  versionLabel,
} from "../shared";
import type { InboxItem, LiveContext, Note } from "../shared";
import { connectedMatch, dropMessage, dropText, footOf, inboxLine, isRecording, lampOf, sessionLine, statusWord } from "./live";
import { IDLE_CHECK_MS, ModeMachine, shouldTuck } from "./modes";
import type { Mode, ModeView } from "./modes";

export const LIVE_REFRESH_MS = 5000;
export const ARRIVE_MS = 2600;

/** The session's name without its extension and trailing version suffix. */
export function displayName(name: string | undefined | null): string {
  if (!name) return "No session yet";
  return name.replace(/\.[^./\\]+$/, "").replace(/[ _-]+v\d+$/i, "");
}

const reducedMotion = () =>
  typeof window !== "undefined" && typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)").matches
    : false;

function useModeMachine(onEnter: () => void): [ModeMachine, ModeView] {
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

interface Message {
  text: string;
  bad: boolean;
}

export function Assistant() {
  const [visible, setVisible] = useState(false);
  const [rendering, setRendering] = useState(true);
  const [shown, setShown] = useState(0);
  const [arriving, setArriving] = useState(false);
  const [ctx, setCtx] = useState<LiveContext | null>(null);
  const [inbox, setInbox] = useState<InboxItem[]>([]);
  const [note, setNote] = useState("");
  const [message, setMessage] = useState<Message | null>(null);
  const [busy, setBusy] = useState(false);
  const [dragging, setDragging] = useState(false);
  const activity = useRef(Date.now());
  const pointerInside = useRef(false);
  const visibleRef = useRef(visible);
  visibleRef.current = visible;
  const touch = useCallback(() => (activity.current = Date.now()), []);
  const [machine, view] = useModeMachine(touch);
  const mode = view.mode;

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
      .then((items) => Array.isArray(items) && setInbox(items))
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

  const recording = isRecording(ctx);
  useEffect(() => machine.setRecording(recording), [machine, recording]);

  // Any sign of the user counts as activity; the idle check tucks the assistant away.
  const facts = useRef({ busy, dragging, visible, mode });
  facts.current = { busy, dragging, visible, mode };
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
      const f = facts.current;
      const tuck = shouldTuck({
        ...f,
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
  }, [machine, touch]);

  // Files dragged over the window open the panel; dropped ones go to the session's project.
  useEffect(() => {
    let off: (() => void) | null = null;
    let alive = true;
    shellHost()
      .onFileDrop((e) => {
        if (e.type === "enter" || e.type === "over") {
          setDragging(true);
          machine.request("panel");
        } else if (e.type === "leave") setDragging(false);
        else {
          setDragging(false);
          coreApi
            .dropOnAssistant(e.paths)
            .then(
              (results) => setMessage({ text: dropMessage(results), bad: false }),
              (err) => setMessage({ text: errorText(err), bad: true }),
            )
            .finally(refresh);
        }
      })
      .then((unlisten) => (alive ? (off = unlisten) : unlisten()))
      .catch(quietly("listening for dropped files"));
    return () => {
      alive = false;
      off?.();
    };
  }, [machine, refresh]);

  const active = ctx?.active ?? null;
  const activePath = active?.path ?? null;
  useEffect(() => setMessage(null), [activePath]);

  if (!rendering) return null;
  const name = ctx ? displayName(active?.name) : null;
  const lampState = lampOf(ctx);
  const lamp = lampState === "idle" ? "lamp" : `lamp ${lampState}`;
  const capable = (c: string) => (active?.capabilities ?? []).includes(c);
  const live = active?.source === "reaper-bridge" || active?.source === "protools-bridge" || connectedMatch(ctx) !== null;
  const project = active?.project ?? null;
  const projectInbox =
    active?.confident && project ? inbox.filter((i) => i.suggestion?.projectId === project.id) : [];
  const status = statusWord(ctx);
  const notes = (Array.isArray(ctx?.notes) ? ctx.notes : []) as Note[];
  const daw = active ? dawName(active.daw) : "";

  const liveAction = (action: string, args: Record<string, unknown>, onOk?: () => void) => {
    setMessage(null);
    setBusy(true);
    featureApi
      .liveAction(action, args)
      .then(
        (a) => {
          setMessage({ text: a.message, bad: !a.ok });
          if (a.ok) onOk?.();
        },
        (err) => setMessage({ text: errorText(err), bad: true }),
      )
      .finally(() => {
        setBusy(false);
        refresh();
      });
  };
  const addNote = () => {
    if (!active) return;
    coreApi.addNote(active.path, note, null).then(
      () => {
        setNote("");
        setMessage({ text: "Note added", bad: false });
      },
      (err) => setMessage({ text: errorText(err), bad: true }),
    );
  };
  const fileInbox = async (importToo: boolean) => {
    setBusy(true);
    try {
      const items = projectInbox.map((i) => ({ path: i.path, projectId: i.suggestion!.projectId, subfolder: i.suggestion!.subfolder }));
      const answer = await featureApi.inboxFile(items, "move");
      const filed = answer.filed;
      let text = `Filed ${filed.length}`;
      if (importToo && live) {
        let onTracks = 0;
        for (const path of filed) {
          try {
            if ((await featureApi.liveAction("insert_media", { path })).ok) onTracks++;
          } catch {
            // A file that did not reach a track counts as not on one.
          }
        }
        text += `, ${onTracks} on new tracks`;
      }
      setMessage({ text, bad: answer.errors.length > 0 });
    } catch (err) {
      setMessage({ text: errorText(err), bad: true });
    } finally {
      setBusy(false);
      refreshInbox();
    }
  };
  const openMain = () =>
    coreApi.showMain(project ? `project:${project.id}` : "library").catch(quietly("bringing the main window forward"));
  const foot = footOf(ctx);
  const them = projectInbox.length === 1 ? "it" : "them";

  return (
    <>
      {mode === "dot" && (
        <button
          key={shown}
          className={`as-dot${arriving ? " arriving" : ""}${view.leaving ? " leaving" : ""}`}
          aria-label={`Tolvane assistant: ${name ?? "No session yet"}, ${status}. Open.`}
          onClick={() => machine.request("pill")}
        >
          <span className={lamp} />
        </button>
      )}
      {mode === "pill" && (
        <div key={shown} className={`as-pill${view.leaving ? " leaving" : ""}`}>
          <span className={lamp} />
          {name === null ? <BusyMeter label="Checking your DAW" /> : <span className="as-name">{name}</span>}
          {active?.version ? <span className="as-version mono">{versionLabel(active.version)}</span> : null}
          <span className="as-status">{status}</span>
          {capable("live.save_version") && (
            <button
              className="as-version-btn"
              disabled={busy}
              data-tip={`Save a new version in ${daw}`}
              onClick={() => liveAction("save_version", {})}
            >
              + Version
            </button>
          )}
          <button
            className="as-round"
            aria-label="Expand assistant"
            data-tip="Notes, markers, files and more"
            onClick={() => machine.request("panel")}
          >
            <Icon name="up" size={18} />
          </button>
        </div>
      )}
      {mode === "panel" && (
        <section key={shown} className={`as-panel${view.leaving ? " leaving" : ""}`} aria-label="Tolvane assistant">
          <header className="as-head">
            <span className={lamp} />
            <div className="as-title">
              {name === null ? (
                <BusyMeter label="Checking your DAW" />
              ) : (
                <b>
                  {name}
                  {active?.version ? <span className="as-version mono"> {versionLabel(active.version)}</span> : null}
                </b>
              )}
              <div className="as-sub">
                {!ctx ? "Checking what's open…" : !active ? "Save a session in any DAW and it shows up here" : sessionLine(ctx)}
              </div>
            </div>
            <button
              className="btn small ghost icon-btn"
              aria-label="Collapse"
              data-tip="Back to the small bar"
              onClick={() => machine.request("pill")}
            >
              <Icon name="up" size={16} />
            </button>
            <button
              className="btn small ghost icon-btn"
              aria-label="Hide to the screen edge"
              data-tip="Tuck away to a dot at the screen edge"
              onClick={() => machine.request("dot")}
            >
              <Icon name="arrow" size={16} />
            </button>
          </header>
          <div className="as-body">
            {active && (
              <div className="as-note">
                <label htmlFor="as-note">Note</label>
                <textarea
                  id="as-note"
                  rows={2}
                  placeholder={capable("live.save_version") ? "What changed? Saved with the next version." : "Add a note to this session"}
                  value={note}
                  onChange={(e) => setNote(e.target.value)}
                />
                <div className="as-row">
                  {capable("live.save_version") && (
                    <button
                      className="btn accent small"
                      disabled={busy}
                      data-tip="Save as the next version (_v002, _v003…) with this note"
                      onClick={() => liveAction("save_version", { note }, () => setNote(""))}
                    >
                      Save version
                    </button>
                  )}
                  <button className="btn small" disabled={!note.trim()} data-tip="Pin the note to this version without saving" onClick={addNote}>
                    Add note
                  </button>
                </div>
              </div>
            )}
            {message && (
              <p className={message.bad ? "as-message bad" : "as-message"} role={message.bad ? "alert" : "status"}>
                {message.text}
              </p>
            )}
            {project && projectInbox.length > 0 && (
              <div className="as-inbox">
                <p>
                  {inboxLine(
                    projectInbox.map((i) => i.name),
                    project.name,
                  )}
                </p>
                <div className="as-row">
                  {live && capable("live.import") && (
                    <button className="btn small" disabled={busy} data-tip="File them into the project and put each on a new track" onClick={() => fileInbox(true)}>
                      Import to new tracks
                    </button>
                  )}
                  <button className="btn small" disabled={busy} data-tip="Move them into the project's folders only" onClick={() => fileInbox(false)}>
                    Just file {them}
                  </button>
                </div>
              </div>
            )}
            <div className="as-actions">
              {capable("live.marker") && (
                <button
                  className="btn"
                  disabled={busy}
                  data-tip="A marker at the playhead, named after the note if you typed one"
                  onClick={() => liveAction("add_marker", { name: note.trim() || "Note" })}
                >
                  <Icon name="marker" size={16} />
                  Add marker
                </button>
              )}
              {(capable("live.save") || capable("live.save_version")) && (
                <button className="btn" disabled={busy} data-tip="Save the session in your DAW" onClick={() => liveAction("save", {})}>
                  <Icon name="check" size={16} />
                  Save
                </button>
              )}
              {active && (
                <button
                  className="btn"
                  data-tip="Show the session file in Finder or Explorer"
                  onClick={() => coreApi.revealPath(active.path).catch((err) => setMessage({ text: errorText(err), bad: true }))}
                >
                  <Icon name="folder" size={16} />
                  Show in folder
                </button>
              )}
              <button className="btn" data-tip="Bring back the main window" onClick={openMain}>
                <Icon name="arrow" size={16} />
                {project ? "Open project" : "Open Tolvane"}
              </button>
            </div>
            <div className={dragging ? "as-drop on" : "as-drop"}>
              <Icon name="drop" size={18} />
              {dropText(ctx)}
            </div>
            {notes.length > 0 && (
              <div className="as-notes">
                <h3 className="label">Recent notes</h3>
                <ul>
                  {notes.map((n) => (
                    <li key={n.id}>
                      <span className="muted">{timeAgo(Date.parse(n.createdAt) / 1000)}</span> {n.body || n.tag}
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </div>
          <footer className="as-foot" data-tip={foot.tip}>
            {foot.lamp === "ok" ? <span className="lamp ok" /> : <span className="lamp" />}
            {foot.text.trim()}
          </footer>
        </section>
      )}
      <TooltipHost />
    </>
  );
}

export type { Mode };
