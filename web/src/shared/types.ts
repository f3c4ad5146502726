// Shapes of the answers that the shared code and the frame read. Other
// answers are read loosely by the views that use them.

export type Settings = Record<string, string>;

export interface ProjectMeta {
  id: string;
  name: string;
  client?: string;
  category?: string;
  kind?: string;
  status?: string;
  due?: string;
  unitLabel?: string;
  [key: string]: unknown;
}

export interface ProjectSummary {
  path: string;
  meta: ProjectMeta;
  sessionCount?: number;
  daws?: string[];
  lastModified?: number;
  unitsDone?: number;
  unitsTotal?: number;
  activity?: number[];
}

export interface SessionRow {
  path: string;
  daw: string;
  name: string;
  baseName?: string;
  version?: number | null;
  dir?: string;
  size?: number;
  modified?: number;
  projectId?: string | null;
  unitFolder?: string | null;
}

// What parse_session answers for a session file.
export interface MediaRef {
  path: string;
  exists: boolean;
}

export interface Marker {
  name: string;
  position: number;
  regionEnd: number | null;
}

export interface ParsedSession {
  tempo: number | null;
  sampleRate: number | null;
  trackCount: number | null;
  trackNames: string[];
  media: MediaRef[];
  missingMedia: number;
  plugins: string[];
  markers: Marker[];
  timeUnit: "seconds" | "beats";
}

export interface InboxItem {
  path: string;
  name: string;
  suggestion?: { projectId: string; subfolder: string; reason: string } | null;
  [key: string]: unknown;
}

export interface OrganizeResult {
  candidates: unknown[];
  organized?: number;
  loose?: number;
}

export interface LiveStatus {
  reaper: unknown;
  protools: unknown;
  running: string[];
  connected: unknown[];
  connectErrors?: unknown;
  [key: string]: unknown;
}

export interface ActiveSession {
  source: string;
  confident: boolean;
  daw: string;
  name: string;
  path: string;
  version?: number | null;
  modified?: number | null;
  project?: { id: string; name: string; client?: string; path?: string; unitLabel?: string } | null;
  unit?: { number?: string | number; name?: string } | null;
  capabilities?: string[];
}

export interface LiveContext {
  reaper: unknown;
  protools: unknown;
  running: string[];
  connected: unknown[];
  active: ActiveSession | null;
  notes: unknown[];
}

export interface AppInfo {
  version: string;
  platform: string;
  dataDir: string;
  assistantShortcut: string;
}

export interface Root {
  id: number;
  path: string;
  kind: string;
}

export interface Unit {
  number: string;
  name: string;
  stage: string;
  folder: string;
}

export interface SessionGroup {
  baseName: string;
  daw: string;
  latest: SessionRow;
  versions: SessionRow[];
}

export interface ProjectDetail {
  meta: ProjectMeta;
  path: string;
  units: { unit: Unit; sessions: SessionGroup[] }[];
  otherSessions: SessionGroup[];
}

export interface DawCatalogEntry {
  info: { id: string; key: string; name: string; short: string; [key: string]: unknown };
  running: boolean;
  sessions: number;
}

export interface Note {
  id: number;
  sessionPath: string;
  body: string;
  tag: string | null;
  createdAt: string;
}

export interface ProjectTemplate {
  id: string;
  name: string;
  category: string;
  kind: string | null;
  unitLabel: string;
  builtin: boolean;
  numStyle?: string;
  stages?: string[];
  defaultSampleRate?: number | null;
  defaultBitDepth?: number | null;
  defaultFrameRate?: string | null;
  defaultLoudness?: string | null;
  [key: string]: unknown;
}

export interface SuggestedLocation {
  label: string;
  path: string;
  kind: string;
  already: boolean;
}

export interface JournalBatch {
  id: string;
  label: string;
  createdAt: string;
  ops: number;
  undone: boolean;
}

export interface HistoryEntry {
  path: string;
  at: number;
  size: number;
  name: string;
  source: string;
  restorable: boolean;
}

/** The session open in Pro Tools, as the live status carries it. */
export interface ProToolsSession {
  name: string;
  path: string;
  playing: boolean;
  recording: boolean;
  sampleRate: number | null;
}

export interface ProToolsInfo {
  running: boolean;
  connected: boolean;
  enabled: boolean;
  error: string | null;
  session: ProToolsSession | null;
}

export interface ProToolsSessionInfo {
  tracks: { name: string; kind: string; muted: boolean; inactive: boolean; hidden: boolean }[];
  media: { path: string; online: boolean }[];
  plugins: { manufacturer: string; name: string; version: string; format: string; instances: number }[];
  markers: string[];
}

/** A source of a mix bounce: its kind and its name as Pro Tools lists it. */
export type ProToolsMixSource = ["output" | "bus", string];

/** The media of a REAPER session and where it lies, for gathering. */
export interface MediaReport {
  sessions: unknown[];
  projectDir: string;
  mediaDir: string;
  files: { exists: boolean; resolved: string; [key: string]: unknown }[];
  outside: number;
  outsideBytes: number;
  missing: number;
  shared: number;
  protected: number;
}

export interface GatherAnswer {
  result: { copied: number; moved: number; reused: number; rewrittenSessions: number; referencesUpdated: number; skipped: number };
  batchId: string;
  reopened: boolean;
}

export interface InboxFiled {
  batchId: string;
  filed: string[];
  errors: string[];
}

export interface BackupRow {
  projectId: string;
  target: string;
  at: number;
  files: number;
  bytes: number;
  error: string | null;
}

export interface BackupProgress {
  projectId: string;
  target: string;
  filesCopied: number;
  bytesCopied: number;
  done: boolean;
  error: string | null;
}

export interface CreatedProject {
  id: string;
  path: string;
}

export interface NewSessionAnswer {
  path?: string | null;
  how?: string;
  message: string;
  folder?: string;
  opened?: boolean;
}

export interface DawTemplate {
  id: string;
  daw: string;
  name: string;
  file: string;
  path: string;
  isDefault: boolean;
  [key: string]: unknown;
}

export interface LiveActionAnswer {
  ok: boolean;
  message: string;
  path: string | null;
}

export interface DropResult {
  file: string;
  copiedTo: string | null;
  onTrack: boolean;
  message: string;
}

export interface ConvertTarget {
  format: string;
  label: string;
}

export interface ConvertResult {
  output: string;
  tracks: number;
  audioClips: number;
  midiClips: number;
  markers: number;
  warnings: string[];
}
