// The shapes of what the back end sends, written once as schemas: the page
// decodes an answer or an event payload against its schema where it arrives,
// so a view only ever sees values of their declared type. The fields follow
// the back end's JSON writers (core/live, core/index, app/commands).
import { z } from "zod";
import { reportFault } from "./errors";
import { plainlyOf } from "./plainCheck";

const nullableNumber = z.number().nullable();

/** How the active session was found. */
export const ActiveSourceSchema = z.enum([
  "reaper-bridge",
  "protools-bridge",
  "connected",
  "running",
  "tolvane-app",
  "guess",
  "recent",
]);

export const ReaperProjectSchema = z.object({
  name: z.string(),
  path: z.string(),
  dirty: z.boolean(),
  /** Bits: 1 playing, 2 paused, 4 recording. */
  playState: z.number(),
  playing: z.boolean(),
  recording: z.boolean(),
  tempo: nullableNumber,
  sampleRate: nullableNumber,
  tracks: z.number(),
  cursor: nullableNumber,
});

/** The REAPER bridge's status file. */
export const BridgeStatusSchema = z.object({
  bridge: z.string(),
  time: z.number(),
  project: ReaperProjectSchema.nullable(),
  stopped: z.boolean(),
});

/** The session open in Pro Tools. */
export const ProToolsSessionSchema = z.object({
  name: z.string(),
  path: z.string(),
  playing: z.boolean(),
  recording: z.boolean(),
  sampleRate: nullableNumber,
});

/** What one directly linked DAW has open. */
export const LinkedSessionSchema = z.object({
  daw: z.string(),
  name: z.string(),
  path: z.string(),
  confident: z.boolean(),
  playing: z.boolean(),
  recording: z.boolean(),
  tempo: nullableNumber,
  sampleRate: nullableNumber,
  tracks: nullableNumber,
  detail: z.string(),
  actions: z.array(z.string()),
});

const UiFocusSchema = z.object({ projectId: z.string().nullable(), sessionPath: z.string().nullable() });

/** The whole live state, as "live-changed" carries it. */
export const LiveStateSchema = z.object({
  reaper: BridgeStatusSchema.nullable(),
  protools: ProToolsSessionSchema.nullable(),
  protoolsError: z.string().nullable(),
  running: z.array(z.string()),
  started: z.record(z.string(), z.number()),
  connected: z.array(LinkedSessionSchema),
  connectErrors: z.record(z.string(), z.string()),
  frontDaw: z.string().nullable(),
  frontDawAt: z.number(),
  tolvaneFrontAt: z.number(),
  uiFocus: UiFocusSchema.nullable(),
});

export const UnitSchema = z.object({ number: z.string(), name: z.string(), stage: z.string(), folder: z.string() });

export const NoteSchema = z.object({
  id: z.number(),
  sessionPath: z.string(),
  body: z.string(),
  tag: z.string().nullable(),
  createdAt: z.string(),
});

export const ActiveSessionSchema = z.object({
  source: ActiveSourceSchema,
  confident: z.boolean(),
  /** Empty when neither the path nor a link tells it. */
  daw: z.string(),
  name: z.string(),
  path: z.string(),
  version: nullableNumber,
  /** Indexed time, Unix seconds. */
  modified: nullableNumber,
  project: z
    .object({ id: z.string(), name: z.string(), client: z.string(), path: z.string(), unitLabel: z.string() })
    .nullable(),
  unit: UnitSchema.nullable(),
  capabilities: z.array(z.string()),
});

/** What the user works on now, with the live status beside it. */
export const LiveContextSchema = z.object({
  reaper: BridgeStatusSchema.nullable(),
  protools: ProToolsSessionSchema.nullable(),
  connected: z.array(LinkedSessionSchema),
  running: z.array(z.string()),
  active: ActiveSessionSchema.nullable(),
  notes: z.array(NoteSchema),
});

export const RootKindSchema = z.enum(["library", "index"]);

export const RootSchema = z.object({ id: z.number(), path: z.string(), kind: RootKindSchema });

/** A place the first scan may look in: a folder of the home, or a drive ("volume"). */
export const SuggestedLocationSchema = z.object({
  label: z.string(),
  path: z.string(),
  kind: z.enum(["home", "volume"]),
  already: z.boolean(),
});

export const SettingsSchema = z.record(z.string(), z.string());

export const AppInfoSchema = z.object({
  version: z.string(),
  platform: z.string(),
  dataDir: z.string(),
  assistantShortcut: z.string(),
});

/** The page's theme choice, as "set_theme" takes it and "theme-changed" carries it. */
export const ThemeSchema = z.enum(["dark", "light", "system"]);

/** The assistant window's shape. */
export const AssistantModeSchema = z.enum(["pill", "panel", "dot"]);

/** When the assistant comes forward. */
export const AssistantBehaviourSchema = z.enum(["off", "shortcut", "auto"]);

// The library: projects, their sessions and the DAWs.
export const SessionRowSchema = z.object({
  path: z.string(),
  daw: z.string(),
  name: z.string(),
  baseName: z.string(),
  version: nullableNumber,
  dir: z.string(),
  size: z.number(),
  /** Unix seconds. */
  modified: z.number(),
  projectId: z.string().nullable(),
  unitFolder: z.string().nullable(),
});

/** A project's project.json, as the back end keeps it. */
export const ProjectMetaSchema = z.object({
  schema: z.number(),
  id: z.string(),
  name: z.string(),
  client: z.string(),
  category: z.string(),
  kind: z.string().nullable(),
  status: z.string(),
  /** Year-month-day. */
  due: z.string().nullable(),
  sampleRate: nullableNumber,
  bitDepth: nullableNumber,
  frameRate: z.string().nullable(),
  loudness: z.string().nullable(),
  template: z.string(),
  unitLabel: z.string(),
  sessionsFolder: z.string(),
  stages: z.array(z.string()),
  units: z.array(UnitSchema),
  daw: z.string().nullable(),
  createdAt: z.string(),
  notes: z.string(),
  /** "adopted" for a folder organized in place. */
  layout: z.string().optional(),
});

export const ProjectSummarySchema = z.object({
  path: z.string(),
  meta: ProjectMetaSchema,
  sessionCount: z.number(),
  daws: z.array(z.string()),
  /** Unix seconds of the newest session; null for a project without one. */
  lastModified: nullableNumber,
  unitsDone: z.number(),
  unitsTotal: z.number(),
  activity: z.array(z.number()),
});

export const SessionGroupSchema = z.object({
  baseName: z.string(),
  daw: z.string(),
  latest: SessionRowSchema,
  versions: z.array(SessionRowSchema),
});

export const ProjectDetailSchema = z.object({
  meta: ProjectMetaSchema,
  path: z.string(),
  units: z.array(z.object({ unit: UnitSchema, sessions: z.array(SessionGroupSchema) })),
  otherSessions: z.array(SessionGroupSchema),
});

const CapabilitySchema = z.object({
  key: z.string(),
  label: z.string(),
  level: z.enum(["full", "partial"]),
  available: z.boolean(),
});

export const DawInfoSchema = z.object({
  id: z.string(),
  key: z.string(),
  name: z.string(),
  short: z.string(),
  extensions: z.array(z.string()),
  bundleExtensions: z.array(z.string()),
  processNames: z.array(z.string()),
  capabilities: z.array(CapabilitySchema),
});

export const DawCatalogEntrySchema = z.object({ info: DawInfoSchema, running: z.boolean(), sessions: z.number() });

// What parse_session answers for a session file.
export const MediaRefSchema = z.object({ path: z.string(), exists: z.boolean() });

export const MarkerSchema = z.object({
  name: z.string(),
  /** Null where the file held no finite position. */
  position: nullableNumber,
  regionEnd: nullableNumber,
});

export const ParsedSessionSchema = z.object({
  tempo: nullableNumber,
  sampleRate: nullableNumber,
  trackCount: nullableNumber,
  trackNames: z.array(z.string()),
  media: z.array(MediaRefSchema),
  missingMedia: z.number(),
  plugins: z.array(z.string()),
  markers: z.array(MarkerSchema),
  timeUnit: z.enum(["seconds", "beats"]),
});

// The inbox.
export const AudioInfoSchema = z.object({
  sampleRate: z.number(),
  channels: z.number(),
  bits: z.number(),
  /** Seconds. */
  duration: z.number(),
});

export const InboxFileKindSchema = z.enum(["audio", "midi", "video", "doc", "image", "archive", "interchange"]);

export const InboxSuggestionSchema = z.object({
  projectId: z.string(),
  projectName: z.string(),
  client: z.string(),
  /** Relative to the project folder, parts joined by "/". */
  subfolder: z.string(),
  /** The folder of the matched unit. */
  unit: z.string().nullable(),
  score: z.number(),
  /** Shown after "Matched: ". */
  reason: z.string(),
});

export const InboxItemSchema = z.object({
  path: z.string(),
  name: z.string(),
  size: z.number(),
  /** Last write, Unix seconds. */
  modified: z.number(),
  kind: InboxFileKindSchema,
  audio: AudioInfoSchema.nullable(),
  suggestion: InboxSuggestionSchema.nullable(),
  warning: z.string().nullable(),
});

export const FilingModeSchema = z.enum(["move", "copy"]);

export const FilingResultSchema = z.object({
  batchId: z.string().nullable(),
  filed: z.array(z.string()),
  /** "{file name}: {why}", one per request that failed. */
  errors: z.array(z.string()),
});

// Backups.
export const BackupRowSchema = z.object({
  projectId: z.string(),
  target: z.string(),
  /** Unix seconds. */
  at: z.number(),
  files: z.number(),
  bytes: z.number(),
  error: z.string().nullable(),
});

/** The payload of "backup-progress". */
export const BackupProgressSchema = z.object({
  projectId: z.string(),
  target: z.string(),
  filesCopied: z.number(),
  bytesCopied: z.number(),
  done: z.boolean(),
  error: z.string().nullable(),
});

// Organizing the loose sessions.
export const OrganizeActionSchema = z.enum(["adopt", "move", "extract", "copy", "leave", "ignore"]);

export const OrganizeCandidateSchema = z.object({
  id: z.string(),
  kind: z.enum(["folder", "loose"]),
  daw: z.string(),
  path: z.string(),
  name: z.string(),
  client: z.string(),
  sessions: z.array(SessionRowSchema),
  latest: z.number(),
  root: z.string().nullable(),
  rootKind: RootKindSchema.nullable(),
  actions: z.array(OrganizeActionSchema),
  recommended: OrganizeActionSchema,
  note: z.string(),
});

export const OrganizeResultSchema = z.object({
  candidates: z.array(OrganizeCandidateSchema),
  organized: z.number(),
  loose: z.number(),
});

export const OrganizeOutcomeSchema = z.object({
  id: z.string(),
  ok: z.boolean(),
  message: z.string(),
  projectPath: z.string().nullable(),
});

export const OrganizeApplyResultSchema = z.object({
  batchId: z.string().nullable(),
  outcomes: z.array(OrganizeOutcomeSchema),
  projectsCreated: z.number(),
  filesMoved: z.number(),
  filesCopied: z.number(),
});

// REAPER and the DAW links.
export const BridgeResultSchema = z.object({
  id: z.string(),
  ok: z.boolean(),
  message: z.string(),
  path: z.string().nullable(),
  version: nullableNumber,
  files: z.string().nullable(),
});

export const ReaperBridgeInfoSchema = z.object({
  installed: z.boolean(),
  connected: z.boolean(),
  resourceDir: z.string(),
  resourceDirExists: z.boolean(),
  status: BridgeStatusSchema.nullable(),
});

export const ReaperBridgeInstallSchema = z.object({ scriptPath: z.string(), startupPath: z.string(), bridgeDir: z.string() });

export const ProToolsInfoSchema = z.object({
  running: z.boolean(),
  connected: z.boolean(),
  enabled: z.boolean(),
  error: z.string().nullable(),
  session: ProToolsSessionSchema.nullable(),
});

/**
 * One DAW linked by probing (Ableton Live, Ardour, Audacity, Resolve). The
 * User Library and whether the control surface is installed are Ableton's
 * only, the port Ardour's, the Python found Resolve's; null for the others.
 */
export const ConnectionInfoSchema = z.object({
  daw: z.string(),
  running: z.boolean(),
  enabled: z.boolean(),
  connected: LinkedSessionSchema.nullable(),
  error: z.string().nullable(),
  userLibrary: z.string().nullable(),
  installed: z.boolean().nullable(),
  port: nullableNumber,
  python: z.string().nullable(),
});

export const ProToolsSessionInfoSchema = z.object({
  tracks: z.array(
    z.object({ name: z.string(), kind: z.string(), muted: z.boolean(), inactive: z.boolean(), hidden: z.boolean() }),
  ),
  media: z.array(z.object({ path: z.string(), online: z.boolean() })),
  plugins: z.array(
    z.object({ manufacturer: z.string(), name: z.string(), version: z.string(), format: z.string(), instances: z.number() }),
  ),
  markers: z.array(z.string()),
});

/** A source of a mix bounce: its kind and its name as Pro Tools lists it. */
export const ProToolsMixSourceSchema = z.tuple([z.enum(["output", "bus"]), z.string()]);

/**
 * How a new session was made: from the user's template, generated, as a
 * DAWproject file, by the running DAW, or not at all for want of a template.
 */
export const NewSessionHowSchema = z.enum(["template", "generated", "dawproject", "pro-tools", "resolve", "audacity", "needs-template"]);

export const NewSessionAnswerSchema = z.object({
  /** Null when nothing was made. */
  path: z.string().nullable(),
  how: NewSessionHowSchema,
  message: z.string(),
  folder: z.string(),
  opened: z.boolean(),
});

export const LiveActionAnswerSchema = z.object({ ok: z.boolean(), message: z.string(), path: z.string().nullable() });

export const DropResultSchema = z.object({
  file: z.string(),
  copiedTo: z.string().nullable(),
  onTrack: z.boolean(),
  message: z.string(),
});

// Media of a REAPER session, and gathering it.
export const MediaFileSchema = z.object({
  written: z.string(),
  resolved: z.string(),
  exists: z.boolean(),
  inside: z.boolean(),
  size: z.number(),
  sharedWith: z.array(z.string()),
  movable: z.boolean(),
});

export const MediaReportSchema = z.object({
  sessions: z.array(z.string()),
  projectDir: z.string(),
  mediaDir: z.string(),
  files: z.array(MediaFileSchema),
  outside: z.number(),
  outsideBytes: z.number(),
  missing: z.number(),
  shared: z.number(),
  protected: z.number(),
});

export const GatherModeSchema = z.enum(["copy", "moveUnshared"]);

export const GatherResultSchema = z.object({
  copied: z.number(),
  moved: z.number(),
  reused: z.number(),
  rewrittenSessions: z.number(),
  referencesUpdated: z.number(),
  skipped: z.number(),
});

export const MediaGatherAnswerSchema = z.object({
  result: GatherResultSchema,
  batchId: z.string().nullable(),
  reopened: z.boolean(),
});

// Templates.
export const ProjectTemplateSchema = z.object({
  id: z.string(),
  name: z.string(),
  category: z.string(),
  kind: z.string().nullable(),
  unitLabel: z.string(),
  numStyle: z.string(),
  projectFolder: z.string(),
  sessionsFolder: z.string(),
  folders: z.array(z.string()),
  unitSubfolders: z.array(z.string()),
  stages: z.array(z.string()),
  defaultSampleRate: nullableNumber,
  defaultBitDepth: nullableNumber,
  defaultFrameRate: z.string().nullable(),
  defaultLoudness: z.string().nullable(),
  builtin: z.boolean(),
});

/** The project `create_project` made. */
export const CreatedProjectSchema = z.object({ id: z.string(), path: z.string() });

/** One track of a generated REAPER template. */
export const TrackSpecSchema = z.object({
  name: z.string(),
  /** "#rrggbb", or "" for no colour. */
  color: z.string(),
  /** Inside the folder opened by the track above. */
  child: z.boolean(),
});

/** What a REAPER template is generated from. */
export const ReaperSpecSchema = z.object({
  sampleRate: z.number(),
  tempo: z.number(),
  beatsPerBar: z.number(),
  tracks: z.array(TrackSpecSchema),
});

export const DawTemplateSchema = z.object({
  id: z.string(),
  daw: z.string(),
  name: z.string(),
  file: z.string(),
  isDefault: z.boolean(),
  /** Set for REAPER templates generated from a track list. */
  reaper: ReaperSpecSchema.nullable(),
  source: z.string().nullable(),
  createdAt: z.string(),
  path: z.string(),
});

/** A ready-made track list: its name and spec. */
export const ReaperPresetSchema = z.tuple([z.string(), ReaperSpecSchema]);

// Journal and history.
export const JournalBatchSchema = z.object({
  id: z.string(),
  label: z.string(),
  createdAt: z.string(),
  ops: z.number(),
  undone: z.boolean(),
});

export const HistoryEntrySchema = z.object({
  path: z.string(),
  at: z.number(),
  size: z.number(),
  name: z.string(),
  /** The DAW's display name, or "Tolvane". */
  source: z.string(),
  restorable: z.boolean(),
});

// Conversion.
export const ConvertFormatSchema = z.enum(["reaper", "dawproject", "ableton"]);

/** One format a session can be converted to. */
export const ConvertTargetSchema = z.object({ format: ConvertFormatSchema, label: z.string() });

/** What `convert_project` wrote and carried over. */
export const ConversionSummarySchema = z.object({
  output: z.string(),
  tracks: z.number(),
  audioClips: z.number(),
  midiClips: z.number(),
  markers: z.number(),
  warnings: z.array(z.string()),
});

// Delivery: specs, the bounces they are made from, and the register.
export const FileFormatSchema = z.enum(["wav", "aiff", "flac", "mp3"]);
export const AppliesToSchema = z.enum(["mix", "stems", "all"]);
export const SourceKindSchema = z.enum(["mix", "stem"]);
export const DeliveryStatusSchema = z.enum(["ready", "sent", "changes", "approved"]);

export const LoudnessRuleSchema = z.object({
  target: nullableNumber,
  tolerance: z.number(),
  ceiling: z.number(),
  normalize: z.boolean(),
});

export const DeliverItemSchema = z.object({
  label: z.string(),
  appliesTo: AppliesToSchema,
  format: FileFormatSchema,
  sampleRate: nullableNumber,
  bits: nullableNumber,
  kbps: nullableNumber,
  channels: nullableNumber,
  loudness: LoudnessRuleSchema.nullable(),
});

export const DeliverSpecSchema = z.object({
  id: z.string(),
  name: z.string(),
  description: z.string(),
  items: z.array(DeliverItemSchema),
  naming: z.string(),
  stemNaming: z.string(),
  zip: z.boolean(),
  builtin: z.boolean(),
});

/** A bounce chosen for a delivery. */
export const DeliverSourceSchema = z.object({
  path: z.string(),
  kind: SourceKindSchema,
  title: z.string(),
  number: z.string(),
  stem: z.string().nullable(),
});

export const DeliverInfoSchema = z.object({ mp3: z.boolean(), lame: z.string().nullable() });

export const FoundBounceSchema = z.object({
  path: z.string(),
  name: z.string(),
  modified: z.number(),
  kind: SourceKindSchema,
  stem: z.string().nullable(),
  sampleRate: nullableNumber,
  channels: nullableNumber,
  bits: nullableNumber,
  seconds: nullableNumber,
});

export const SourceUnitSchema = z.object({
  number: z.string(),
  name: z.string(),
  folder: z.string(),
  found: z.array(FoundBounceSchema),
});

export const DeliverySourcesSchema = z.object({
  units: z.array(SourceUnitSchema),
  deliverablesDir: z.string(),
  bouncesDir: z.string(),
});

export const MeasuredSchema = z.object({
  integrated: nullableNumber,
  range: z.number(),
  truePeak: nullableNumber,
  samplePeak: nullableNumber,
});

export const DeliveryCheckSchema = z.object({ label: z.string(), ok: z.boolean(), detail: z.string() });

export const DeliveredFileSchema = z.object({
  name: z.string(),
  path: z.string(),
  item: z.string(),
  title: z.string(),
  source: z.string(),
  format: z.string(),
  sampleRate: z.number(),
  bits: nullableNumber,
  kbps: nullableNumber,
  channels: z.number(),
  seconds: z.number(),
  before: MeasuredSchema,
  after: MeasuredSchema,
  gainDb: z.number(),
  checks: z.array(DeliveryCheckSchema),
  ok: z.boolean(),
});

export const DeliverySchema = z.object({
  id: z.string(),
  projectId: z.string(),
  projectName: z.string(),
  client: z.string(),
  spec: z.string(),
  revision: z.number(),
  createdAt: z.number(),
  folder: z.string(),
  zip: z.string().nullable(),
  sheet: z.string(),
  files: z.array(DeliveredFileSchema),
  problems: z.number(),
  status: DeliveryStatusSchema,
  statusAt: z.number(),
  note: z.string(),
});

export const ClientDeliveriesSchema = z.object({ client: z.string(), deliveries: z.array(DeliverySchema) });

/** Files finished, files in all, and the one in hand. */
export const DeliverProgressSchema = z.object({ done: z.number(), total: z.number(), current: z.string() });

// Scanning.
export const ScanStatsSchema = z.object({
  projects: z.number(),
  sessions: z.number(),
  pruned: z.number(),
  /** The root could not be listed: the counts are 0. */
  offline: z.boolean(),
  millis: z.number(),
});

export const RootScannedSchema = z.object({ path: z.string(), kind: RootKindSchema, loose: z.number() });

export const DiscoverProgressSchema = z.object({
  location: z.string(),
  visited: z.number(),
  sessions: z.number(),
  current: z.string(),
  done: z.boolean(),
});


/**
 * The value as its schema types it, or a thrown Error naming what arrived
 * and what in it is wrong, in words a person can act on.
 */
export function decode<T>(schema: z.ZodType<T>, value: unknown, what: string): T {
  // Most answers are well formed: checked where they lie, they need no copy.
  if (plainlyOf(schema, value)) return value;
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  const fault = new Error(`The program sent ${what} in a form this page does not know:\n${z.prettifyError(result.error)}`);
  reportFault(fault.message);
  throw fault;
}
