import { decodePayload } from "./boundary";
import type { EventName, EventPayloads } from "./events";
import { quietly } from "./errors";
import { shellHost } from "./shell";

/**
 * Listens to a named event; returns at once the function that ends the
 * subscription. Ending it before the host has confirmed the registration
 * removes the registration as soon as the confirmation arrives, so a view
 * closed quickly never leaves a listener behind. The handler gets only the
 * payload, and never after the subscription ended. Only the names of the
 * event map are taken.
 */
export function subscribe<E extends EventName>(event: E, handler: (payload: EventPayloads[E]) => void): () => void {
  let ended = false;
  let unlisten: (() => void) | null = null;
  shellHost()
    .listen(event, (payload) => {
      if (ended) return;
      let decoded: EventPayloads[E];
      try {
        decoded = decodePayload(event, payload);
      } catch (err) {
        // A payload the page cannot read is dropped, never handed to a view.
        quietly(`reading a "${event}" event`)(err);
        return;
      }
      handler(decoded);
    })
    .then(
      (off) => {
        if (ended) off();
        else unlisten = off;
      },
      quietly(`listening to "${event}"`),
    );
  return () => {
    if (ended) return;
    ended = true;
    if (unlisten) {
      unlisten();
      unlisten = null;
    }
  };
}
