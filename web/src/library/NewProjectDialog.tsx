// The new-project dialog: a project template, client and name, the units,
// the technical settings and the DAW each unit starts in.
import { Dialog } from "../shared";
import {
  ClientAndName,
  CreateFooter,
  DawChoice,
  LibraryChoice,
  NoLibraryDialog,
  TechnicalFields,
  TemplateChoice,
  UnitsField,
} from "./NewProjectParts";
import { useNewProject } from "./useNewProject";

export interface NewProjectProps {
  onClose: () => void;
  onCreated: (id: string) => void;
  onSettings: () => void;
  onTemplates: () => void;
}

export function NewProjectDialog({ onClose, onCreated, onSettings, onTemplates }: NewProjectProps) {
  const p = useNewProject({ onClose, onCreated, onTemplates });
  if (p.roots !== null && p.libraryRoots.length === 0) return <NoLibraryDialog onClose={onClose} onSettings={onSettings} />;

  return (
    <Dialog label="New project" wide onClose={onClose}>
      <form
        className="new-project"
        onSubmit={(e) => {
          e.preventDefault();
          if (!p.busy && !p.blank && p.form.root) p.create();
        }}
      >
        <h2 className="section-title">New project</h2>
        <TemplateChoice p={p} />
        <ClientAndName p={p} />
        <UnitsField p={p} />
        <TechnicalFields p={p} />
        <DawChoice p={p} />
        <LibraryChoice p={p} />
        <CreateFooter p={p} onClose={onClose} />
      </form>
    </Dialog>
  );
}
