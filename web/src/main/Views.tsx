// The frame's views: one page per route.
import { DeliveriesView } from "../deliveries/DeliveriesView";
import { InboxView } from "../inbox/InboxView";
import { LibraryView } from "../library/LibraryView";
import { OrganizeView } from "../organize/OrganizeView";
import { ProjectPage } from "../project/ProjectPage";
import { SessionsView } from "../sessions/SessionsView";
import { SettingsView } from "../settings/SettingsView";
import { TemplatesView } from "../templates/TemplatesView";
import type { Route, View } from "./routes";

export interface Navigation {
  onProject: (id: string) => void;
  onView: (view: View) => void;
  onSearch: () => void;
  onNewProject: () => void;
  onWizard: () => void;
}

export function RoutedView({ route, nav }: { route: Route; nav: Navigation }) {
  switch (route.view) {
    case "library":
      return <LibraryView onProject={nav.onProject} onSearch={nav.onSearch} onNewProject={nav.onNewProject} />;
    case "project":
      return <ProjectPage id={route.id ?? ""} onLibrary={() => nav.onView("library")} />;
    case "sessions":
      return <SessionsView />;
    case "inbox":
      return <InboxView />;
    case "organize":
      return <OrganizeView under={route.under ?? null} onEverything={() => nav.onView("organize")} />;
    case "deliveries":
      return <DeliveriesView onProject={nav.onProject} />;
    case "templates":
      return <TemplatesView />;
    case "settings":
      return <SettingsView onWizard={nav.onWizard} />;
  }
}
