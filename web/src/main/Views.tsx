// The frame's views. Each shows its heading and, while its first load runs,
// the loading placeholders; the full views build on these pages.
import type { ReactNode } from "react";
import {
  CardPlaceholders,
  Dialog,
  LanePlaceholders,
  LoadingRegion,
  RowPlaceholders,
  coreApi,
  useIndexCounter,
  useLoader,
} from "../shared";
import type { ProjectSummary } from "../shared";
import type { Route, View } from "./routes";
import { VIEWS } from "./views";

function Page({ view, title, children }: { view: View; title?: string; children: ReactNode }) {
  const { title: heading, sub } = VIEWS[view];
  return (
    <section className="page" data-view={view} aria-label={title ?? heading}>
      <header className="page-head">
        <div>
          <h1 className="page-title">{title ?? heading}</h1>
          {sub && <p className="page-sub">{sub}</p>}
        </div>
      </header>
      {children}
    </section>
  );
}

function LibraryPage({ onProject }: { onProject: (id: string) => void }) {
  const index = useIndexCounter();
  const { data, error, loading } = useLoader(() => coreApi.listProjects(), [index]);
  return (
    <Page view="library">
      {loading && !data ? (
        <LoadingRegion label="Loading projects">
          <CardPlaceholders />
        </LoadingRegion>
      ) : error ? (
        <p className="page-sub">{error}</p>
      ) : (data ?? []).length === 0 ? (
        <p className="page-sub">No projects yet.</p>
      ) : (
        <ul className="plain-list">
          {(data as ProjectSummary[]).map((p) => (
            <li key={p.meta.id}>
              <button className="btn ghost" onClick={() => onProject(p.meta.id)}>
                {p.meta.name}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Page>
  );
}

function ProjectPage({ id }: { id: string }) {
  const index = useIndexCounter();
  const { data, error, loading } = useLoader(() => coreApi.getProject(id), [index], id);
  const name = (data as { meta?: { name?: string } } | null)?.meta?.name;
  return (
    <Page view="project" title={name}>
      {loading && !data ? (
        <LoadingRegion label="Loading project">
          <LanePlaceholders />
        </LoadingRegion>
      ) : error ? (
        <p className="page-sub">{error}</p>
      ) : null}
    </Page>
  );
}

function PendingPage({ view }: { view: View }) {
  return (
    <Page view={view}>
      <LoadingRegion label="Loading">
        <RowPlaceholders />
      </LoadingRegion>
    </Page>
  );
}

export function RoutedView({ route, onProject }: { route: Route; onProject: (id: string) => void }) {
  if (route.view === "library") return <LibraryPage onProject={onProject} />;
  if (route.view === "project") return <ProjectPage id={route.id ?? ""} />;
  return <PendingPage view={route.view} />;
}

export function NewProjectDialog({ onClose }: { onClose: () => void }) {
  return (
    <Dialog label="New project" onClose={onClose}>
      <h2 className="section-title">New project</h2>
      <LoadingRegion label="Loading templates">
        <RowPlaceholders rows={4} />
      </LoadingRegion>
      <div className="dialog-actions">
        <button className="btn" onClick={onClose}>
          Cancel
        </button>
      </div>
    </Dialog>
  );
}
