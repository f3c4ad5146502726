// The assistant's shape machine: page changes play the leave animation,
// then ask the back end to resize the window, then show the new shape after
// two frames; a newer change cancels an older one by its token. While a DAW
// records the assistant stays a dot and returns to its shape afterwards.
import { AssistantModeSchema } from "../shared/schemas";
import type { AssistantMode } from "../shared/types";

export type Mode = AssistantMode;
export const MODES: readonly Mode[] = AssistantModeSchema.options;
export const LEAVE_MS: Record<Mode, number> = { panel: 220, pill: 180, dot: 130 };
export const IDLE_CHECK_MS = 2000;
export const IDLE_AFTER_MS = 20_000;

export interface ModeEnv {
  setTimeout(fn: () => void, ms: number): number;
  clearTimeout(id: number): void;
  /** Runs `fn` after the next `n` animation frames. */
  afterFrames(n: number, fn: () => void): void;
  reducedMotion(): boolean;
  /** Asks the back end for the window of this mode; failures are the caller's to ignore. */
  callMode(mode: Mode): Promise<unknown>;
}

export interface ModeView {
  mode: Mode;
  leaving: boolean;
}

export class ModeMachine {
  private shown: Mode = "pill";
  private target: Mode = "pill";
  private token = 0;
  private leaving = false;
  private timer: number | null = null;
  private recording = false;
  private before: Mode | null = null;
  private listeners = new Set<(view: ModeView) => void>();

  constructor(
    private env: ModeEnv,
    private onEnter: (mode: Mode) => void = () => {},
  ) {}

  view(): ModeView {
    return { mode: this.shown, leaving: this.leaving };
  }

  subscribe(listener: (view: ModeView) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** A change asked for by the page: a button, idle time, recording or a drag. */
  request(mode: Mode): void {
    if (mode === this.target) return;
    this.target = mode;
    const token = ++this.token;
    this.cancelPending();
    const from = this.shown;
    if (mode === from || this.env.reducedMotion() || (from === "pill" && mode === "panel")) {
      this.commit(mode, token);
      return;
    }
    this.leaving = true;
    this.emit();
    this.timer = this.env.setTimeout(() => {
      this.timer = null;
      this.commit(mode, token);
    }, LEAVE_MS[from]);
  }

  /** A change made elsewhere (the "assistant-mode" event or the stored setting): shown at once. */
  external(text: unknown): void {
    const known = AssistantModeSchema.safeParse(text);
    if (!known.success || known.data === this.target) return;
    const mode = known.data;
    this.target = mode;
    this.token++;
    this.cancelPending();
    this.leaving = false;
    this.show(mode);
  }

  setRecording(recording: boolean): void {
    if (recording === this.recording) return;
    this.recording = recording;
    if (recording) {
      if (this.target !== "dot") {
        this.before = this.target;
        this.request("dot");
      }
    } else if (this.before) {
      const back = this.before;
      this.before = null;
      this.request(back);
    }
  }

  dispose(): void {
    this.token++;
    this.cancelPending();
    this.listeners.clear();
  }

  private commit(mode: Mode, token: number): void {
    if (token !== this.token) return;
    const done = () =>
      this.env.afterFrames(2, () => {
        if (token !== this.token) return;
        this.leaving = false;
        this.show(mode);
      });
    this.env.callMode(mode).then(done, done);
  }

  private show(mode: Mode): void {
    this.shown = mode;
    this.emit();
    if (mode !== "dot") {
      this.onEnter(mode);
      // While recording, any other shape is followed at once by the dot.
      if (this.recording) this.request("dot");
    }
  }

  private cancelPending(): void {
    if (this.timer !== null) this.env.clearTimeout(this.timer);
    this.timer = null;
  }

  private emit(): void {
    const view = this.view();
    this.listeners.forEach((l) => l(view));
  }
}

export interface IdleFacts {
  mode: Mode;
  visible: boolean;
  busy: boolean;
  dragging: boolean;
  pointerInside: boolean;
  focused: boolean;
  lastActivity: number;
  now: number;
}

/** Whether the idle check tucks the assistant away to the dot. */
export function shouldTuck(f: IdleFacts): boolean {
  return (
    f.mode !== "dot" &&
    f.visible &&
    !f.busy &&
    !f.dragging &&
    !f.pointerInside &&
    !f.focused &&
    f.now - f.lastActivity > IDLE_AFTER_MS
  );
}
