// Where the back end's values enter the page: each command's answer and each
// event's payload that has a schema is decoded here, once, so a malformed
// value fails with a clear message at the call instead of deep in a view.
import { z } from "zod";
import type { CommandAnswer, CommandName } from "./commands";
import type { EventName, EventPayloads } from "./events";
import {
  AppInfoSchema,
  LiveContextSchema,
  LiveStateSchema,
  NoteSchema,
  RootSchema,
  SettingsSchema,
  SuggestedLocationSchema,
  decode,
} from "./schemas";

type AnswerSchemas = { [C in CommandName]?: z.ZodType<CommandAnswer<C>> };
type PayloadSchemas = { [E in EventName]?: z.ZodType<EventPayloads[E]> };

const ANSWERS: AnswerSchemas = {
  app_info: AppInfoSchema,
  get_settings: SettingsSchema,
  list_roots: z.array(RootSchema),
  add_root: RootSchema,
  live_context: LiveContextSchema,
  session_notes: z.array(NoteSchema),
  scan_locations: z.array(SuggestedLocationSchema),
  detect_installed_daws: z.array(z.string()),
  add_note: NoteSchema,
};

const PAYLOADS: PayloadSchemas = {
  "live-changed": LiveStateSchema,
};

/** The command's answer as its type says; throws a clear error when it is not. */
export function decodeAnswer<C extends CommandName>(cmd: C, answer: unknown): CommandAnswer<C> {
  const schema = ANSWERS[cmd] as z.ZodType<CommandAnswer<C>> | undefined;
  return schema ? decode(schema, answer, `its answer to "${cmd}"`) : (answer as CommandAnswer<C>);
}

/** The event's payload as its type says; throws a clear error when it is not. */
export function decodePayload<E extends EventName>(event: E, payload: unknown): EventPayloads[E] {
  const schema = PAYLOADS[event] as z.ZodType<EventPayloads[E]> | undefined;
  return schema ? decode(schema, payload, `a "${event}" event`) : (payload as EventPayloads[E]);
}
