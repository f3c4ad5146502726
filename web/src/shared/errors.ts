/** The text shown for a failed call: a text as it is, an error's message, else its JSON. */
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  if (err !== null && typeof err === "object" && typeof (err as { message?: unknown }).message === "string") {
    return (err as { message: string }).message;
  }
  try {
    const json = JSON.stringify(err);
    return json === undefined ? String(err) : json;
  } catch {
    return String(err);
  }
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
