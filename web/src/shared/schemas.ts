// The shapes of what the back end sends, written once as schemas: the page
// decodes an answer or an event payload against its schema where it arrives,
// so a view only ever sees values of their declared type. The fields follow
// the back end's JSON writers (core/live, core/index, app/commands).
import { z } from "zod";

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

/** A place the first scan may look in. */
export const SuggestedLocationSchema = z.object({ label: z.string(), path: z.string(), kind: z.string(), already: z.boolean() });

export const SettingsSchema = z.record(z.string(), z.string());

export const AppInfoSchema = z.object({
  version: z.string(),
  platform: z.string(),
  dataDir: z.string(),
  assistantShortcut: z.string(),
});

/**
 * The value as its schema types it, or a thrown Error naming what arrived
 * and what in it is wrong, in words a person can act on.
 */
export function decode<T>(schema: z.ZodType<T>, value: unknown, what: string): T {
  const result = schema.safeParse(value);
  if (result.success) return result.data;
  throw new Error(`The program sent ${what} in a form this page does not know:\n${z.prettifyError(result.error)}`);
}
