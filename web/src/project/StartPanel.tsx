// Starting a unit's first session in any DAW, and keeping a session as the
// starting point for new sessions of its DAW.
import { useEffect, useState } from "react";
import { BusyMeter, DAW_LABELS, chooseFile, coreApi, dawName, errorText, featureApi, fileName, useLoader, useToast } from "../shared";
import type { DawTemplate, NewSessionAnswer, ProjectDetail, Unit } from "../shared";
import { FOLDER_TEMPLATE_DAWS, createdToast, presetDaw, startDescription } from "./startRules";

function useDawTemplates() {
  return useLoader(() => featureApi.dawTemplates(), []);
}

export function StartPanel({ project, unit, folder, running }: { project: ProjectDetail; unit: Unit; folder: string; running: string[] }) {
  const toast = useToast();
  const templates = useDawTemplates();
  const [daw, setDaw] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [answer, setAnswer] = useState<NewSessionAnswer | null>(null);
  useEffect(() => {
    coreApi.getSettings().then(
      (s) => setDaw((d) => d ?? presetDaw(project.meta.daw, s?.["new.daw"])),
      () => setDaw((d) => d ?? presetDaw(project.meta.daw, undefined)),
    );
  }, [project.meta.daw]);
  const chosen = daw ?? presetDaw(project.meta.daw, undefined);
  const list: DawTemplate[] = templates.data ?? [];
  const forDaw = list.filter((t) => t.daw === chosen);
  const description = startDescription(chosen, list, running);
  const name = dawName(chosen);

  const create = (template: string | null) => {
    setBusy(true);
    featureApi
      .newSession(project.meta.id, unit.folder, chosen, template, true)
      .then((a) => {
        setAnswer(a);
        if (a.path) toast(createdToast(a.message, a.opened, chosen));
      }, (err) => toast(errorText(err), true))
      .finally(() => setBusy(false));
  };
  const chooseStarting = async () => {
    const path = await chooseFile({
      title: `Choose an empty ${name} session to start from`,
      directory: FOLDER_TEMPLATE_DAWS.includes(chosen),
    });
    if (!path) return;
    try {
      await featureApi.makeDawTemplate(path);
      templates.reload();
      create(path);
    } catch (err) {
      toast(errorText(err), true);
    }
  };
  const copyFolder = () => {
    const clip = typeof navigator === "undefined" ? undefined : navigator.clipboard;
    (clip ? clip.writeText(folder) : Promise.reject(new Error("no clipboard"))).then(
      () => toast("Folder path copied. Paste it into the Save dialog in your DAW."),
      () => toast(folder),
    );
  };

  return (
    <section className="start-panel" aria-label="Start a session">
      <h3>Start a session for {unit.name}</h3>
      <select
        aria-label="DAW"
        data-tip="Which DAW this session is for"
        value={chosen}
        onChange={(e) => {
          setDaw(e.target.value);
          setAnswer(null);
        }}
      >
        {Object.entries(DAW_LABELS).map(([key, l]) => (
          <option key={key} value={key}>
            {l.name}
          </option>
        ))}
      </select>
      {answer?.how !== "needs-template" && <p className="muted small">{description}.</p>}
      <button
        className="btn accent"
        disabled={busy}
        data-tip={`${description}, named ${unit.name}_v001, in this ${folder ? "track's" : "project's"} folder`}
        onClick={() => create(null)}
      >
        {busy ? (
          <>
            <BusyMeter label="Creating" /> Creating…
          </>
        ) : (
          "Create and open"
        )}
      </button>
      {answer?.how === "dawproject" && answer.path && (
        <div className="start-note">
          <p className="small">
            In {name}, save it as a {name} project into the same folder (Save As). Tolvane picks it up as version 1.
          </p>
          <button className="btn small" data-tip={`Open ${fileName(answer.path)} again`} onClick={() => featureApi.openPath(answer.path!).catch((err) => toast(errorText(err), true))}>
            Open again
          </button>
        </div>
      )}
      {answer?.how === "needs-template" && (
        <div className="start-note highlight" role="note">
          <p className="small">{answer.message}</p>
          <div className="row">
            <button className="btn small" data-tip={`Pick an empty ${name} session. Tolvane keeps a copy as your starting session, so next time it's one click.`} onClick={chooseStarting}>
              Choose a starting session…
            </button>
            <button className="btn small" data-tip={`Open ${name} and save the first session into this folder yourself`} onClick={() => featureApi.launchDaw(chosen).catch((err) => toast(errorText(err), true))}>
              Open {name}
            </button>
            <button className="btn small" data-tip="Copy this folder's path, to paste into your DAW's Save dialog" onClick={copyFolder}>
              Copy folder path
            </button>
          </div>
          <p className="muted small">Anything you save into this folder shows up here by itself.</p>
        </div>
      )}
      {!answer && forDaw.length > 1 && (
        <label className="small start-from">
          Or start from
          <select
            data-tip="Your DAW templates for this DAW (Templates in the sidebar)"
            value=""
            onChange={(e) => e.target.value && create(e.target.value)}
          >
            <option value="">Choose a template…</option>
            {forDaw.map((t) => (
              <option key={t.id} value={t.path}>
                {t.name}
                {t.isDefault ? " (default)" : ""}
              </option>
            ))}
          </select>
        </label>
      )}
    </section>
  );
}

/** "Use as starting session for {DAW}" while no DAW template exists for the session's DAW. */
export function StartingSessionOffer({ daw, path }: { daw: string; path: string }) {
  const toast = useToast();
  const templates = useDawTemplates();
  const [done, setDone] = useState(false);
  const list = templates.data;
  if (done || !list || list.some((t) => t.daw === daw)) return null;
  const name = dawName(daw);
  return (
    <button
      className="btn small ghost"
      data-tip={`Keep a copy of this session as the starting point for new ${name} sessions, so new tracks get one in one click. Tracks and settings carry over; you can change it under Templates.`}
      onClick={() =>
        featureApi.makeDawTemplate(path).then(() => {
          setDone(true);
          toast(`New ${name} sessions will start from this one`);
        }, (err) => toast(errorText(err), true))
      }
    >
      Use as starting session for {name}
    </button>
  );
}
