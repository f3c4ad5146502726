// Files dragged over the window open the panel; dropped ones go to the
// session's project, and the answer becomes the message line.
import { useEffect, useState } from "react";
import { coreApi, errorText, quietly, shellHost } from "../shared";
import { dropMessage } from "./live";
import type { Message } from "./useActions";
import type { ModeMachine } from "./modes";

/** Whether files are being dragged over the window. */
export function useFileDrop(machine: ModeMachine, setMessage: (m: Message | null) => void, refresh: () => void): boolean {
  const [dragging, setDragging] = useState(false);
  useEffect(() => {
    let off: (() => void) | null = null;
    let alive = true;
    shellHost()
      .onFileDrop((e) => {
        if (e.type === "enter" || e.type === "over") {
          setDragging(true);
          machine.request("panel");
        } else if (e.type === "leave") setDragging(false);
        else {
          setDragging(false);
          coreApi
            .dropOnAssistant(e.paths)
            .then(
              (results) => setMessage({ text: dropMessage(results), bad: false }),
              (err) => setMessage({ text: errorText(err), bad: true }),
            )
            .finally(refresh);
        }
      })
      .then((unlisten) => (alive ? (off = unlisten) : unlisten()))
      .catch(quietly("listening for dropped files"));
    return () => {
      alive = false;
      off?.();
    };
  }, [machine, refresh, setMessage]);
  return dragging;
}
