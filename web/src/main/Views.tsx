// The frame's views. Each shows its heading and, while its first load runs,
// the loading placeholders; the full views build on these pages.
import type { ReactNode } from "react";
import {
  LoadingRegion,
  RowPlaceholders,
} from "../shared";
import { DeliveriesView } from "../deliveries/DeliveriesView";
import { InboxView } from "../inbox/InboxView";
import { LibraryView } from "../library/LibraryView";
import { OrganizeView } from "../organize/OrganizeView";
import { SessionsView } from "../sessions/SessionsView";
import { SettingsView } from "../settings/SettingsView";
import { ProjectPage } from "../project/ProjectPage";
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

function PendingPage({ view }: { view: View }) {
  return (
    <Page view={view}>
      <LoadingRegion label="Loading">
        <RowPlaceholders />
      </LoadingRegion>
    </Page>
  );
}

export interface Navigation {
  onProject: (id: string) => void;
  onView: (view: View) => void;
  onSearch: () => void;
  onNewProject: () => void;
  onWizard: () => void;
}

export function RoutedView({ route, nav }: { route: Route; nav: Navigation }) {
  if (route.view === "library")
    return <LibraryView onProject={nav.onProject} onSearch={nav.onSearch} onNewProject={nav.onNewProject} />;
  if (route.view === "project") return <ProjectPage id={route.id ?? ""} onLibrary={() => nav.onView("library")} />;
  if (route.view === "settings") return <SettingsView onWizard={nav.onWizard} />;
  if (route.view === "sessions") return <SessionsView />;
  if (route.view === "inbox") return <InboxView />;
  if (route.view === "organize") return <OrganizeView under={route.under ?? null} onEverything={() => nav.onView("organize")} />;
  if (route.view === "deliveries") return <DeliveriesView onProject={nav.onProject} />;
  return <PendingPage view={route.view} />;
}
