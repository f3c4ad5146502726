// A scriptable host for tests: records every call and lets a test answer
// calls, confirm listener registrations and send events.
import { act } from "react";
import type { ReactNode } from "react";
import { createRoot } from "react-dom/client";
import type { Root } from "react-dom/client";
import { setShellHost } from "./shell";
import type { DialogOptions, FileDropEvent, ShellHost, UnlistenFn } from "./shell";
import type {
  BridgeStatus,
  DawTemplate,
  InboxItem,
  InboxSuggestion,
  LinkedSession,
  LiveState,
  ProjectMeta,
  ProjectSummary,
  ProjectTemplate,
  ProToolsSession,
  ReaperProject,
  SessionRow,
} from "./types";

export interface RecordedCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export interface FakeHost extends ShellHost {
  calls: RecordedCall[];
  /** Answers every call at once with this function's result (or leaves it pending when undefined). */
  answer: ((cmd: string, args: Record<string, unknown>) => unknown) | undefined;
  /** Registrations waiting for confirmation. */
  pendingListens: { event: string; confirm: () => void }[];
  confirmAll(): void;
  emit(event: string, payload?: unknown): void;
  listenerCount(event?: string): number;
}

export function createFakeHost(opts: { autoConfirm?: boolean } = {}): FakeHost {
  const listeners = new Map<string, Set<(p: unknown) => void>>();
  const host: FakeHost = {
    kind: "browser",
    calls: [],
    answer: undefined,
    pendingListens: [],
    invoke(cmd, args) {
      return new Promise((resolve, reject) => {
        host.calls.push({ cmd, args, resolve, reject });
        if (host.answer) {
          try {
            const value = host.answer(cmd, args);
            if (value !== undefined) resolve(value);
          } catch (err) {
            reject(err);
          }
        }
      });
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      const off: UnlistenFn = () => listeners.get(event)?.delete(handler);
      return new Promise((resolve) => {
        const confirm = () => resolve(off);
        if (opts.autoConfirm) confirm();
        else host.pendingListens.push({ event, confirm });
      });
    },
    confirmAll() {
      const list = host.pendingListens.splice(0);
      list.forEach((l) => l.confirm());
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    listenerCount(event) {
      if (event) return listeners.get(event)?.size ?? 0;
      let n = 0;
      listeners.forEach((s) => (n += s.size));
      return n;
    },
    async openDialog(_options: Readonly<DialogOptions>) {
      return null;
    },
    async isWindowVisible() {
      return true;
    },
    startDragging() {},
    toggleMaximize() {},
    async onFileDrop(_h: (e: FileDropEvent) => void) {
      return () => {};
    },
  };
  return host;
}

export const flush = () => new Promise((r) => setTimeout(r, 0));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
// jsdom lays nothing out, and has no scrolling to go with it.
if (typeof Element !== "undefined" && !Element.prototype.scrollTo) Element.prototype.scrollTo = () => {};

/** A page rendered into the document against a fake host. */
export interface Harness {
  host: FakeHost;
  box: HTMLDivElement;
  /** Renders `node` afresh (a new root each time) and lets its first answers arrive. */
  render(node: ReactNode, settle?: boolean): Promise<void>;
  /** Sends an event from the back end and lets the page take it. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Takes the page away; the host goes with it. */
  unmount(): void;
}

/** A fresh fake host (registrations confirmed at once) and an empty box in the document. */
export function mountHarness(answer?: FakeHost["answer"]): Harness {
  const host = createFakeHost({ autoConfirm: true });
  host.answer = answer;
  setShellHost(host);
  const box = document.createElement("div");
  document.body.append(box);
  let root: Root | null = null;
  const drop = () => {
    if (root) act(() => root!.unmount());
    root = null;
  };
  return {
    host,
    box,
    async render(node, settle = true) {
      drop();
      root = createRoot(box);
      await act(async () => {
        root!.render(node);
        if (settle) await flush();
      });
    },
    async emit(event, payload) {
      await act(async () => {
        host.emit(event, payload);
        await flush();
      });
    },
    unmount() {
      drop();
      box.remove();
      setShellHost(null);
    },
  };
}

// Whole live values as the back end writes them, with only what a test names set.
export const reaperBridge = (project: Partial<ReaperProject> | null = {}): BridgeStatus => ({
  bridge: "1.0",
  time: 0,
  stopped: false,
  project: project && {
    name: "",
    path: "",
    dirty: false,
    playState: 0,
    playing: false,
    recording: false,
    tempo: null,
    sampleRate: null,
    tracks: 0,
    cursor: null,
    ...project,
  },
});

export const protoolsLive = (over: Partial<ProToolsSession> = {}): ProToolsSession => ({
  name: "",
  path: "",
  playing: false,
  recording: false,
  sampleRate: null,
  ...over,
});

export const linked = (over: Partial<LinkedSession> & { daw: string }): LinkedSession => ({
  name: "",
  path: "",
  confident: false,
  playing: false,
  recording: false,
  tempo: null,
  sampleRate: null,
  tracks: null,
  detail: "",
  actions: [],
  ...over,
});

export const liveState = (over: Partial<LiveState> = {}): LiveState => ({
  reaper: null,
  protools: null,
  protoolsError: null,
  running: [],
  started: {},
  connected: [],
  connectErrors: {},
  frontDaw: null,
  frontDawAt: 0,
  tolvaneFrontAt: 0,
  uiFocus: null,
  ...over,
});

// Library values as the back end writes them, with only what a test names set.
export const sessionRow = (over: Partial<SessionRow> & { path: string }): SessionRow => {
  const name = over.path.slice(over.path.lastIndexOf("/") + 1);
  return {
    daw: "reaper",
    name,
    baseName: name.replace(/\.[^.]*$/, ""),
    version: null,
    dir: over.path.slice(0, Math.max(0, over.path.lastIndexOf("/"))),
    size: 0,
    modified: 0,
    projectId: null,
    unitFolder: null,
    ...over,
  };
};

export const projectMeta = (over: Partial<ProjectMeta> & { id: string }): ProjectMeta => ({
  schema: 1,
  name: over.id,
  client: "",
  category: "Music",
  kind: null,
  status: "Active",
  due: null,
  sampleRate: null,
  bitDepth: null,
  frameRate: null,
  loudness: null,
  template: "",
  unitLabel: "Song",
  sessionsFolder: "Sessions",
  stages: [],
  units: [],
  daw: null,
  createdAt: "",
  notes: "",
  ...over,
});

export const projectSummary = (over: Partial<Omit<ProjectSummary, "meta">> & { path: string; meta: ProjectMeta }): ProjectSummary => ({
  sessionCount: 0,
  daws: [],
  lastModified: null,
  unitsDone: 0,
  unitsTotal: 0,
  activity: [],
  ...over,
});

export const dawTemplate = (over: Partial<DawTemplate> & { id: string }): DawTemplate => ({
  daw: "reaper",
  name: over.id,
  file: "",
  isDefault: false,
  reaper: null,
  source: null,
  createdAt: "",
  path: "",
  ...over,
});

export const projectTemplate = (over: Partial<ProjectTemplate> & { id: string }): ProjectTemplate => ({
  name: over.id,
  category: "Music",
  kind: null,
  unitLabel: "Song",
  numStyle: "number",
  projectFolder: "{name}",
  sessionsFolder: "Sessions",
  folders: [],
  unitSubfolders: [],
  stages: [],
  defaultSampleRate: null,
  defaultBitDepth: null,
  defaultFrameRate: null,
  defaultLoudness: null,
  builtin: false,
  ...over,
});

export const inboxItem = (over: Partial<InboxItem> & { path: string }): InboxItem => ({
  name: over.path.slice(over.path.lastIndexOf("/") + 1),
  size: 0,
  modified: 0,
  kind: "audio",
  audio: null,
  suggestion: null,
  warning: null,
  ...over,
});

export const inboxSuggestion = (over: Partial<InboxSuggestion> & { projectId: string }): InboxSuggestion => ({
  projectName: over.projectId,
  client: "",
  subfolder: "",
  unit: null,
  score: 1,
  reason: "",
  ...over,
});
