// What the assistant does when asked: live actions in the DAW, notes, filing
// the project's inbox files. Each result, or failure, becomes the message line.
import { useEffect, useState } from "react";
import { coreApi, errorText, featureApi } from "../shared";
import type { InboxItem, LiveContext } from "../shared";

export interface Message {
  text: string;
  bad: boolean;
}

export interface Actions {
  note: string;
  setNote: (text: string) => void;
  message: Message | null;
  setMessage: (message: Message | null) => void;
  busy: boolean;
  liveAction: (action: string, args: Record<string, unknown>, onOk?: () => void) => void;
  addNote: () => void;
  fileInbox: (importToo: boolean) => Promise<void>;
}

export function useActions({
  ctx,
  projectInbox,
  live,
  refresh,
  refreshInbox,
}: {
  ctx: LiveContext | null;
  projectInbox: InboxItem[];
  live: boolean;
  refresh: () => void;
  refreshInbox: () => void;
}): Actions {
  const [note, setNote] = useState("");
  const [message, setMessage] = useState<Message | null>(null);
  const [busy, setBusy] = useState(false);
  const active = ctx?.active ?? null;
  const activePath = active?.path ?? null;
  useEffect(() => setMessage(null), [activePath]);

  const liveAction = (action: string, args: Record<string, unknown>, onOk?: () => void) => {
    setMessage(null);
    setBusy(true);
    featureApi
      .liveAction(action, args)
      .then(
        (a) => {
          setMessage({ text: a.message, bad: !a.ok });
          if (a.ok) onOk?.();
        },
        (err) => setMessage({ text: errorText(err), bad: true }),
      )
      .finally(() => {
        setBusy(false);
        refresh();
      });
  };
  const addNote = () => {
    if (!active) return;
    coreApi.addNote(active.path, note, null).then(
      () => {
        setNote("");
        setMessage({ text: "Note added", bad: false });
      },
      (err) => setMessage({ text: errorText(err), bad: true }),
    );
  };
  const fileInbox = async (importToo: boolean) => {
    setBusy(true);
    try {
      const items = projectInbox.map((i) => ({ path: i.path, projectId: i.suggestion!.projectId, subfolder: i.suggestion!.subfolder }));
      const answer = await featureApi.inboxFile(items, "move");
      const filed = answer.filed;
      let text = `Filed ${filed.length}`;
      if (importToo && live) {
        let onTracks = 0;
        for (const path of filed) {
          try {
            if ((await featureApi.liveAction("insert_media", { path })).ok) onTracks++;
          } catch {
            // A file that did not reach a track counts as not on one.
          }
        }
        text += `, ${onTracks} on new tracks`;
      }
      setMessage({ text, bad: answer.errors.length > 0 });
    } catch (err) {
      setMessage({ text: errorText(err), bad: true });
    } finally {
      setBusy(false);
      refreshInbox();
    }
  };
  return { note, setNote, message, setMessage, busy, liveAction, addNote, fileInbox };
}
