// The floating assistant's page: the session open in the front DAW as a
// pill, a panel or a dot, with the few actions that make sense without
// switching windows. The back end owns the window; this page asks it to
// change shape through `assistant_mode`. The hooks beside it hold its state
// and doings; Shapes.tsx and Panel.tsx draw it.
import { useEffect } from "react";
import { TooltipHost } from "../shared";
import { isRecording } from "./live";
import type { Mode } from "./modes";
import { Panel } from "./Panel";
import { sessionView } from "./session";
import { Dot, Pill } from "./Shapes";
import { useActions } from "./useActions";
import { useFileDrop } from "./useFileDrop";
import { useActivity, useIdleTuck } from "./useIdleTuck";
import { useLiveData } from "./useLiveData";
import { useModeMachine } from "./useModeMachine";

export { displayName } from "./session";
export { ARRIVE_MS, LIVE_REFRESH_MS } from "./useLiveData";

export function Assistant() {
  const { activity, touch } = useActivity();
  const [machine, view] = useModeMachine(touch);
  const mode = view.mode;
  const data = useLiveData(machine);
  const { ctx, inbox, refresh, refreshInbox } = data;
  const session = sessionView(ctx);
  const active = ctx?.active ?? null;
  const project = active?.project ?? null;
  const projectInbox =
    active?.confident && project ? inbox.filter((i) => i.suggestion?.projectId === project.id) : [];
  const actions = useActions({ ctx, projectInbox, live: session.live, refresh, refreshInbox });
  const dragging = useFileDrop(machine, actions.setMessage, refresh);

  const recording = isRecording(ctx);
  useEffect(() => machine.setRecording(recording), [machine, recording]);
  useIdleTuck(machine, { busy: actions.busy, dragging, visible: data.visible, mode }, activity, touch);

  if (!data.rendering) return null;
  const shape = { session, leaving: view.leaving, onMode: (m: Mode) => machine.request(m) };
  return (
    <>
      {mode === "dot" && <Dot key={data.shown} {...shape} arriving={data.arriving} />}
      {mode === "pill" && (
        <Pill key={data.shown} {...shape} busy={actions.busy} onSaveVersion={() => actions.liveAction("save_version", {})} />
      )}
      {mode === "panel" && <Panel key={data.shown} {...shape} actions={actions} projectInbox={projectInbox} dragging={dragging} />}
      <TooltipHost />
    </>
  );
}

export type { Mode };
