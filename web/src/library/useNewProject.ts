// The new-project dialog's state: what it offers (project templates, library
// folders, known clients, DAW templates), the form, and creating the project.
import { useEffect, useState } from "react";
import { chooseFile, coreApi, errorText, featureApi, quietly } from "../shared";
import type { DawTemplate, ProjectTemplate, Root, Settings } from "../shared";
import { createInput, defaultDawTemplate, folderOnlyNote, unitLines } from "./newProject";
import type { Form } from "./newProject";

/** Choices of the DAW template list that are not a template. */
export const ANOTHER = "\u0000another";
export const MANAGE = "\u0000manage";

export interface NewProjectActions {
  onClose: () => void;
  onCreated: (id: string) => void;
  onTemplates: () => void;
}

export function useNewProject({ onClose, onCreated, onTemplates }: NewProjectActions) {
  const [templates, setTemplates] = useState<ProjectTemplate[]>([]);
  const [roots, setRoots] = useState<Root[] | null>(null);
  const [clients, setClients] = useState<string[]>([]);
  const [dawTemplates, setDawTemplates] = useState<DawTemplate[]>([]);
  const [form, setForm] = useState<Form>({
    templateId: "music-album",
    root: "",
    client: "",
    name: "",
    units: "",
    due: "",
    sampleRate: 48000,
    bitDepth: 24,
    frameRate: "",
    loudness: "",
    daw: "reaper",
    dawTemplate: "",
  });
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const set = (change: Partial<Form>) => setForm((f) => ({ ...f, ...change }));

  useEffect(() => {
    coreApi.listTemplates().then(setTemplates, quietly("loading the project templates"));
    coreApi.listRoots().then(
      (list) => {
        setRoots(list);
        const first = list.find((x) => x.kind === "library");
        if (first) setForm((f) => (f.root ? f : { ...f, root: first.path }));
      },
      () => setRoots([]),
    );
    coreApi.listProjects().then(
      (p) => setClients([...new Set(p.map((x) => x.meta.client).filter(Boolean))].sort((a, b) => a.localeCompare(b))),
      quietly("loading the clients"),
    );
    // A failed template list is said in the dialog; the project can still be
    // made, without a DAW template.
    const listed = featureApi.dawTemplates().catch((err): DawTemplate[] => {
      setError(errorText(err));
      return [];
    });
    Promise.all([coreApi.getSettings().catch((): Settings => ({})), listed]).then(
      ([settings, daws]) => {
        setDawTemplates(daws);
        const daw = settings["new.daw"] ?? "reaper";
        setForm((f) => ({ ...f, daw, dawTemplate: defaultDawTemplate(daw, daws) }));
      },
    );
  }, []);

  const template = templates.find((t) => t.id === form.templateId);
  const unitLabel = template?.unitLabel || "Track";
  const forDaw = dawTemplates.filter((t) => t.daw === form.daw);

  const create = async () => {
    setError("");
    setBusy(true);
    try {
      await coreApi.setSetting("new.daw", form.daw);
      const answer = await coreApi.createProject(createInput(form));
      onClose();
      onCreated(answer.id);
    } catch (err) {
      setError(errorText(err));
      setBusy(false);
    }
  };

  const chooseDawTemplate = async (value: string) => {
    if (value === MANAGE) {
      onClose();
      onTemplates();
    } else if (value === ANOTHER) {
      const path = await chooseFile({ title: "Choose a session to copy as each new session" });
      if (path) set({ dawTemplate: path });
    } else set({ dawTemplate: value });
  };

  return {
    form,
    set,
    templates,
    template,
    unitLabel,
    /** Null until the folders are known. */
    roots,
    libraryRoots: (roots ?? []).filter((r) => r.kind === "library"),
    clients,
    dawTemplates,
    forDaw,
    chosenOther: !!form.dawTemplate && !forDaw.some((t) => t.path === form.dawTemplate),
    chooseDawTemplate,
    lines: unitLines(form.units),
    blank: !form.name.trim() || !form.client.trim(),
    note: folderOnlyNote(form.daw, form.dawTemplate, unitLabel),
    error,
    busy,
    create,
  };
}

export type NewProject = ReturnType<typeof useNewProject>;
