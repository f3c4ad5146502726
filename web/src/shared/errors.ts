import { z } from "zod";

/** A failure as a host or the back end may send it: any object with a message. */
const WithMessageSchema = z.looseObject({ message: z.string() });

/** The text shown for a failed call: a text as it is, an error's message, else its JSON. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  const withMessage = WithMessageSchema.safeParse(err);
  if (withMessage.success) return withMessage.data.message;
  try {
    const json = JSON.stringify(err);
    return json === undefined ? String(err) : json;
  } catch {
    return String(err);
  }
}

/**
 * A fault between the page and the back end (a value of a shape the page does
 * not know): always written to the console, in a build too, so a bug report
 * and the browser tests see it whatever the view then shows.
 */
export function reportFault(text: string): void {
  // eslint-disable-next-line no-console -- the one place a build reports a fault of the program itself
  console.error(`tolvane: ${text}`);
}

/**
 * The handler for a failure the page goes on without (a count, a refresh, a
 * window request): nothing in a build, a console warning naming `what` in
 * development, so it is not lost while working on the page.
 */
export function quietly(what: string): (err: unknown) => void {
  return (err) => {
    // eslint-disable-next-line no-console -- the one place a development build reports what the page goes on without
    if (import.meta.env.DEV) console.warn(`tolvane: ${what}: ${errorText(err)}`);
  };
}
