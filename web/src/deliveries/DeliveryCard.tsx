// One delivery: what was made, its status and note, and its files' checks.
import { useEffect, useState } from "react";
import { Segmented, coreApi, errorText, featureApi, useToast } from "../shared";
import type { Delivery, DeliveryStatus } from "../shared";
import {
  STATUS_LABELS,
  STATUS_TONE,
  checkLines,
  deliveryDate,
  fileFormatText,
  filesText,
  gainTip,
  lufsText,
  problemsText,
  truePeakText,
} from "./rules";

const STATUS_OPTIONS = STATUS_LABELS.map(([value, label]) => ({
  value,
  label,
  tip: `Mark this delivery as ${label.toLowerCase()}`,
  onClass: `tone-${STATUS_TONE[value]}`,
}));

export function DeliveryCard({
  delivery,
  opened = false,
  fresh = false,
  onProject,
}: {
  delivery: Delivery;
  opened?: boolean;
  fresh?: boolean;
  /** Given in the deliveries view: the card names its project and can open it. */
  onProject?: (id: string) => void;
}) {
  const toast = useToast();
  const fail = (err: unknown) => toast(errorText(err), true);
  const [status, setStatus] = useState<DeliveryStatus>(delivery.status);
  const [note, setNote] = useState(delivery.note ?? "");
  const [open, setOpen] = useState(opened);
  useEffect(() => setStatus(delivery.status), [delivery.status]);
  useEffect(() => setNote(delivery.note ?? ""), [delivery.note]);
  // The list may already show a delivery when it is marked as just made.
  useEffect(() => {
    if (opened) setOpen(true);
  }, [opened]);

  const choose = (next: DeliveryStatus) => {
    setStatus(next);
    featureApi.deliverySetStatus(delivery.id, next, null).catch(fail);
  };
  const saveNote = () => {
    if (note !== (delivery.note ?? "")) featureApi.deliverySetStatus(delivery.id, status, note).catch(fail);
  };
  const reveal = () => coreApi.revealPath(delivery.zip ?? delivery.folder).catch(fail);
  const openSheet = () => featureApi.openPath(delivery.sheet).catch(fail);
  const title = `${onProject ? `${delivery.projectName} · ` : ""}${delivery.spec} r${delivery.revision}`;

  return (
    <article className={`dl-card tone-${STATUS_TONE[status]}${fresh ? " fresh" : ""}`} aria-label={title}>
      <div className="dl-card-head">
        <div className="dl-card-title">
          <div className="dl-name">{title}</div>
          <div className="dl-sub">
            {deliveryDate(delivery.createdAt)} · {filesText(delivery.files.length)} ·{" "}
            <span className={delivery.problems > 0 ? "fault" : "ok"}>{problemsText(delivery.problems)}</span>
          </div>
        </div>
        <Segmented label="Delivery status" options={STATUS_OPTIONS} value={status} onChoose={choose} />
      </div>
      <div className="dl-actions">
        <button className="btn small" data-tip="Show the delivered files in Finder or Explorer, ready to send" onClick={reveal}>
          {delivery.zip ? "Show zip" : "Show files"}
        </button>
        <button
          className="btn small"
          data-tip="A text summary of every file and its measured loudness, to send with the delivery"
          onClick={openSheet}
        >
          Delivery sheet
        </button>
        <button
          className="btn small ghost"
          aria-expanded={open}
          data-tip="Each file's loudness, true peak and checks against the spec"
          onClick={() => setOpen((o) => !o)}
        >
          {open ? "Hide files" : "Show files and checks"}
        </button>
        {onProject && (
          <button className="btn small ghost" data-tip="Go to this delivery's project" onClick={() => onProject(delivery.projectId)}>
            Open project
          </button>
        )}
        <input
          className="dl-note"
          type="text"
          aria-label="Note"
          placeholder="Note (who it went to, feedback…)"
          value={note}
          onChange={(e) => setNote(e.target.value)}
          onBlur={saveNote}
        />
      </div>
      {open && (
        <table className="dl-files" aria-label="Delivered files">
          <thead>
            <tr>
              <th>File</th>
              <th>Format</th>
              <th>LUFS</th>
              <th>dBTP</th>
              <th>Checks</th>
            </tr>
          </thead>
          <tbody>
            {delivery.files.map((f) => (
              <tr key={f.path}>
                <td data-tip={f.path} className="dl-file">
                  {f.name}
                </td>
                <td className="mono">{fileFormatText(f)}</td>
                <td className="mono" data-tip={gainTip(f.gainDb)}>
                  {lufsText(f)}
                </td>
                <td className="mono">{truePeakText(f)}</td>
                <td className={f.ok ? "ok" : "fault"}>
                  {checkLines(f).map((line) => (
                    <div key={line}>{line}</div>
                  ))}
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </article>
  );
}
