// Shapes of the answers that the shared code and the frame read. Those the
// page decodes where they arrive are the types of their schemas (schemas.ts).
import type { z } from "zod";
import type {
  ActiveSessionSchema,
  ActiveSourceSchema,
  AppInfoSchema,
  BridgeStatusSchema,
  LinkedSessionSchema,
  LiveContextSchema,
  LiveStateSchema,
  NoteSchema,
  ProToolsSessionSchema,
  ReaperProjectSchema,
  RootKindSchema,
  RootSchema,
  SuggestedLocationSchema,
  UnitSchema,
} from "./schemas";

export type ReaperProject = z.infer<typeof ReaperProjectSchema>;
/** What REAPER's bridge script last reported. */
export type BridgeStatus = z.infer<typeof BridgeStatusSchema>;
export type ProToolsSession = z.infer<typeof ProToolsSessionSchema>;
export type LinkedSession = z.infer<typeof LinkedSessionSchema>;
export type LiveState = z.infer<typeof LiveStateSchema>;
/**
 * What the views read of the live state: the live context's answer carries
 * these four parts, a "live-changed" event the whole state.
 */
export type LiveStatus = Pick<LiveState, "reaper" | "protools" | "running" | "connected"> & Partial<LiveState>;
export type ActiveSource = z.infer<typeof ActiveSourceSchema>;
export type ActiveSession = z.infer<typeof ActiveSessionSchema>;
export type LiveContext = z.infer<typeof LiveContextSchema>;
export type AppInfo = z.infer<typeof AppInfoSchema>;
export type RootKind = z.infer<typeof RootKindSchema>;
export type Root = z.infer<typeof RootSchema>;
export type Unit = z.infer<typeof UnitSchema>;
export type Note = z.infer<typeof NoteSchema>;

/** The settings the page reads or writes; a DAW's link switch is "connect." and its key. */
export type SettingKey =
  | "theme"
  | "assistant.behaviour"
  | "assistant.mode"
  | "assistant.shortcut"
  | "protools.address"
  | "protools.enabled"
  | "protools.mixSource"
  | `connect.${string}`
  | "ardour.oscPort"
  | "ableton.userLibrary"
  | "reaper.resourceDir"
  | "backup.targets"
  | "backup.auto"
  | "inbox.folders"
  | "new.daw"
  | "onboarded"
  | "daws.selected";

/** Every stored setting by key; a key never stored is absent. */
export type Settings = Partial<Record<SettingKey, string>>;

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

export interface AudioInfo {
  sampleRate: number;
  channels: number;
  bits: number;
  /** Seconds. */
  duration: number;
}

export type InboxFileKind = "audio" | "midi" | "video" | "doc" | "image" | "archive" | "interchange";

export interface InboxSuggestion {
  projectId: string;
  projectName: string;
  client: string;
  /** Relative to the project folder, parts joined by "/". */
  subfolder: string;
  /** The folder of the matched unit. */
  unit: string | null;
  score: number;
  /** Shown after "Matched: ". */
  reason: string;
}

export interface InboxItem {
  path: string;
  name: string;
  size: number;
  /** Last write, Unix seconds. */
  modified: number;
  kind: InboxFileKind;
  audio: AudioInfo | null;
  suggestion: InboxSuggestion | null;
  warning: string | null;
}

export type FilingMode = "move" | "copy";

export interface FileRequest {
  path: string;
  projectId: string;
  subfolder: string;
}

export interface FilingResult {
  batchId: string | null;
  filed: string[];
  /** "{file name}: {why}", one per request that failed. */
  errors: string[];
}

export interface BackupRow {
  projectId: string;
  target: string;
  /** Unix seconds. */
  at: number;
  files: number;
  bytes: number;
  error: string | null;
}

/** The payload of "backup-progress". */
export interface BackupProgress {
  projectId: string;
  target: string;
  filesCopied: number;
  bytesCopied: number;
  done: boolean;
  error: string | null;
}

// What organizing proposes for the loose sessions, and what it did.
export type OrganizeAction = "adopt" | "move" | "extract" | "copy" | "leave" | "ignore";

export interface OrganizeCandidate {
  id: string;
  kind: "folder" | "loose";
  daw: string;
  path: string;
  name: string;
  client: string;
  sessions: SessionRow[];
  latest: number;
  root: string | null;
  rootKind: "library" | "index" | null;
  actions: OrganizeAction[];
  recommended: OrganizeAction;
  note: string;
}

export interface OrganizeResult {
  candidates: OrganizeCandidate[];
  organized?: number;
  loose?: number;
}

// REAPER's answer to one action.
export interface BridgeResult {
  id: string;
  ok: boolean;
  message: string;
  path: string | null;
  version: number | null;
  files: string | null;
}

export interface ReaperBridgeInfo {
  installed: boolean;
  connected: boolean;
  resourceDir: string;
  resourceDirExists: boolean;
  status: BridgeStatus | null;
}

export interface ReaperBridgeInstall {
  scriptPath: string;
  startupPath: string;
  bridgeDir: string;
}

export interface OrganizeDecision {
  id: string;
  action: OrganizeAction;
  name: string;
  client: string;
  templateId?: string | null;
}

export interface OrganizeOutcome {
  id: string;
  ok: boolean;
  message: string;
  projectPath: string | null;
}

export interface OrganizeApplyResult {
  batchId: string | null;
  outcomes: OrganizeOutcome[];
  projectsCreated: number;
  filesMoved: number;
  filesCopied: number;
}

// The media check of a REAPER session and the gathering of its media.
export interface MediaFile {
  written: string;
  resolved: string;
  exists: boolean;
  inside: boolean;
  size: number;
  sharedWith: string[];
  movable: boolean;
}

export interface MediaReport {
  sessions: string[];
  projectDir: string;
  mediaDir: string;
  files: MediaFile[];
  outside: number;
  outsideBytes: number;
  missing: number;
  shared: number;
  protected: number;
}

export type GatherMode = "copy" | "moveUnshared";

export interface GatherResult {
  copied: number;
  moved: number;
  reused: number;
  rewrittenSessions: number;
  referencesUpdated: number;
  skipped: number;
}

export interface MediaGatherAnswer {
  result: GatherResult;
  batchId: string | null;
  reopened: boolean;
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

export type SuggestedLocation = z.infer<typeof SuggestedLocationSchema>;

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

export interface ProToolsInfo {
  running: boolean;
  connected: boolean;
  enabled: boolean;
  error: string | null;
  session: ProToolsSession | null;
}

/** What a directly linked DAW has open, as the back end writes it. */
/**
 * One DAW linked by probing (Ableton Live, Ardour, Audacity, Resolve). The
 * User Library and whether the control surface is installed are Ableton's
 * only, the port Ardour's, the Python found Resolve's; null for the others.
 */
export interface ConnectionInfo {
  daw: string;
  running: boolean;
  enabled: boolean;
  connected: LinkedSession | null;
  error: string | null;
  userLibrary: string | null;
  installed: boolean | null;
  port: number | null;
  python: string | null;
}

export interface ProToolsSessionInfo {
  tracks: { name: string; kind: string; muted: boolean; inactive: boolean; hidden: boolean }[];
  media: { path: string; online: boolean }[];
  plugins: { manufacturer: string; name: string; version: string; format: string; instances: number }[];
  markers: string[];
}

/** A source of a mix bounce: its kind and its name as Pro Tools lists it. */
export type ProToolsMixSource = ["output" | "bus", string];

/** The project `create_project` made. */
export interface CreatedProject {
  id: string;
  path: string;
}

export interface NewSessionAnswer {
  /** Null when nothing was made. */
  path: string | null;
  how: string;
  message: string;
  folder: string;
  opened: boolean;
}

export interface DawTemplate {
  id: string;
  daw: string;
  name: string;
  file: string;
  isDefault: boolean;
  /** Set for REAPER templates generated from a track list. */
  reaper?: ReaperSpec | null;
  source?: string | null;
  createdAt?: string;
  path: string;
  [key: string]: unknown;
}

/** One track of a generated REAPER template. */
export interface TrackSpec {
  name: string;
  /** "#rrggbb", or "" for no colour. */
  color: string;
  /** Inside the folder opened by the track above. */
  child: boolean;
}

/** What a REAPER template is generated from. */
export interface ReaperSpec {
  sampleRate: number;
  tempo: number;
  beatsPerBar: number;
  tracks: TrackSpec[];
}

/** A ready-made track list: its name and spec. */
export type ReaperPreset = [string, ReaperSpec];

/** What the user entered for a new project; absent optional keys mean none. */
export interface CreateProjectInput {
  root: string;
  templateId: string;
  name: string;
  client: string;
  kind?: string | null;
  sampleRate?: number | null;
  bitDepth?: number | null;
  frameRate?: string | null;
  loudness?: string | null;
  daw?: string | null;
  dawTemplate?: string | null;
  units?: string[];
  due?: string | null;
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

/** One format a session can be converted to (`convert_targets`). */
export interface ConvertTarget {
  format: "reaper" | "dawproject" | "ableton";
  label: string;
}

/** What `convert_project` wrote and carried over. */
export interface ConversionSummary {
  output: string;
  tracks: number;
  audioClips: number;
  midiClips: number;
  markers: number;
  warnings: string[];
}

/** Delivery: specs, the bounces they are made from, and the register. */
export type FileFormat = "wav" | "aiff" | "flac" | "mp3";
export type AppliesTo = "mix" | "stems" | "all";
export type SourceKind = "mix" | "stem";
export type DeliveryStatus = "ready" | "sent" | "changes" | "approved";

export interface LoudnessRule {
  target: number | null;
  tolerance: number;
  ceiling: number;
  normalize: boolean;
}

export interface DeliverItem {
  label: string;
  appliesTo: AppliesTo;
  format: FileFormat;
  sampleRate: number | null;
  bits: number | null;
  kbps: number | null;
  channels: number | null;
  loudness: LoudnessRule | null;
}

export interface DeliverSpec {
  id: string;
  name: string;
  description: string;
  items: DeliverItem[];
  naming: string;
  stemNaming: string;
  zip: boolean;
  builtin: boolean;
}

/** A bounce chosen for a delivery. */
export interface DeliverSource {
  path: string;
  kind: SourceKind;
  title: string;
  number: string;
  stem: string | null;
}

export interface DeliverInfo {
  mp3: boolean;
  lame: string | null;
}

export interface FoundBounce {
  path: string;
  name: string;
  modified: number;
  kind: SourceKind;
  stem: string | null;
  sampleRate: number | null;
  channels: number | null;
  bits: number | null;
  seconds: number | null;
}

export interface SourceUnit {
  number: string;
  name: string;
  folder: string;
  found: FoundBounce[];
}

export interface DeliverySources {
  units: SourceUnit[];
  deliverablesDir: string;
  bouncesDir: string;
}

export interface Measured {
  integrated: number | null;
  range: number;
  truePeak: number | null;
  samplePeak: number | null;
}

export interface DeliveryCheck {
  label: string;
  ok: boolean;
  detail: string;
}

export interface DeliveredFile {
  name: string;
  path: string;
  item: string;
  title: string;
  source: string;
  format: string;
  sampleRate: number;
  bits: number | null;
  kbps: number | null;
  channels: number;
  seconds: number;
  before: Measured;
  after: Measured;
  gainDb: number;
  checks: DeliveryCheck[];
  ok: boolean;
}

export interface Delivery {
  id: string;
  projectId: string;
  projectName: string;
  client: string;
  spec: string;
  revision: number;
  createdAt: number;
  folder: string;
  zip: string | null;
  sheet: string;
  files: DeliveredFile[];
  problems: number;
  status: DeliveryStatus;
  statusAt: number;
  note: string;
}

export interface ClientDeliveries {
  client: string;
  deliveries: Delivery[];
}
