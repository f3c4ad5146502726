// The main window: rail, routes, overlays and window-wide keys.
import { useCallback, useEffect, useRef, useState } from "react";
import {
  ToastProvider,
  TooltipHost,
  coreApi,
  errorText,
  featureApi,
  isDarkInEffect,
  quietly,
  setThemePreference,
  useAssistantBehaviour,
  useAssistantShortcut,
  useEvent,
  useOpenSession,
  useThemePreference,
  useToast,
} from "../shared";
import { actionOfKey } from "./keys";
import type { Action } from "./keys";
import { Palette } from "./Palette";
import { Rail } from "./Rail";
import { pageIdentity, routeFromNavigate } from "./routes";
import type { Route, View } from "./routes";
import { ScanBanner } from "./ScanBanner";
import type { PendingScan } from "./ScanBanner";
import { SetupWizard } from "../settings/SetupWizard";
import { Splash } from "./Splash";
import { NewProjectDialog } from "../library/NewProjectDialog";
import { RoutedView } from "./Views";

export function Frame() {
  return (
    <ToastProvider>
      <FrameBody />
      <TooltipHost />
    </ToastProvider>
  );
}

function FrameBody() {
  const toast = useToast();
  const [route, setRoute] = useState<Route>({ view: "library" });
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [newProjectOpen, setNewProjectOpen] = useState(false);
  const [wizardOpen, setWizardOpen] = useState(false);
  const [inboxCount, setInboxCount] = useState(0);
  const [organizeCount, setOrganizeCount] = useState(0);
  const [scan, setScan] = useState<PendingScan | null>(null);
  const theme = useThemePreference();
  const behaviour = useAssistantBehaviour();
  const shortcut = useAssistantShortcut();
  const content = useRef<HTMLDivElement>(null);
  const wizardRef = useRef(wizardOpen);
  wizardRef.current = wizardOpen;

  const go = useCallback((next: Route) => {
    setRoute(next);
    content.current?.scrollTo({ top: 0 });
  }, []);
  const goView = useCallback((view: View) => go({ view }), [go]);

  const fetchCounts = useCallback(() => {
    featureApi
      .inboxItems()
      .then((items) => setInboxCount(items.length))
      .catch(quietly("counting the inbox"));
    featureApi
      .organizeCandidates(null)
      .then((r) => setOrganizeCount(r.candidates.length))
      .catch(quietly("counting the organize suggestions"));
  }, []);

  useEffect(() => {
    coreApi
      .getSettings()
      .then((settings) => {
        if (settings.onboarded !== "true") setWizardOpen(true);
      })
      .catch(quietly("reading whether setup ran"));
    fetchCounts();
  }, [fetchCounts]);

  useEvent("navigate", (payload) => {
    const next = routeFromNavigate(payload);
    if (next) setRoute(next); // no scroll for a route set from outside
  });
  useEvent("index-changed", fetchCounts);
  useEvent("inbox-changed", fetchCounts);
  useEvent("root-scanned", (p) => {
    if (wizardRef.current || !p) return;
    if ((p.loose ?? 0) > 0) setScan({ path: p.path ?? "", loose: p.loose ?? 0 });
    else toast("Folder added. Everything in it is already organized.");
  });


  const dark = isDarkInEffect(theme);
  const toggleTheme = () => {
    setThemePreference(dark ? "light" : "dark").catch((err) => toast(errorText(err), true));
  };
  const showAssistant = () => {
    coreApi.showAssistant().catch((err) => toast(errorText(err), true));
  };
  const openSession = useOpenSession();
  const run = (action: Action) => {
    if (action === "palette") setPaletteOpen((open) => !open);
    else if (action === "new-project") setNewProjectOpen(true);
    else if (action === "assistant") showAssistant();
    else if (action === "rescan") coreApi.rescan().catch((err) => toast(errorText(err), true));
    else goView("settings");
  };
  const runRef = useRef(run);
  runRef.current = run;

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = actionOfKey(e);
      if (!action) return;
      e.preventDefault();
      // The setup wizard is modal: the window's own keys wait until it is done.
      if (wizardRef.current) return;
      runRef.current(action);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  const assistantOn = behaviour !== "off";

  return (
    <div className="frame">
      <Rail
        route={route}
        counts={{ inbox: inboxCount, organize: organizeCount }}
        assistantOn={assistantOn}
        shortcutLabel={shortcut.label}
        dark={dark}
        onGo={goView}
        onSearch={() => setPaletteOpen(true)}
        onAssistant={showAssistant}
        onTheme={toggleTheme}
      />
      <div className="content-col">
        <div className="title-strip" data-drag-region />
        <main className="content" ref={content}>
          <RoutedView
            key={pageIdentity(route)}
            route={route}
            nav={{
              onProject: (id) => go({ view: "project", id }),
              onView: goView,
              onSearch: () => setPaletteOpen(true),
              onNewProject: () => setNewProjectOpen(true),
              onWizard: () => setWizardOpen(true),
            }}
          />
        </main>
      </div>
      {scan && (
        <ScanBanner
          scan={scan}
          onLater={() => setScan(null)}
          onReview={() => {
            go({ view: "organize", under: scan.path });
            setScan(null);
          }}
        />
      )}
      {paletteOpen && (
        <Palette
          assistantOn={assistantOn}
          onClose={() => setPaletteOpen(false)}
          onProject={(id) => go({ view: "project", id })}
          onSession={openSession}
          onAction={run}
        />
      )}
      {newProjectOpen && (
        <NewProjectDialog
          onClose={() => setNewProjectOpen(false)}
          onCreated={(id) => go({ view: "project", id })}
          onSettings={() => goView("settings")}
          onTemplates={() => goView("templates")}
        />
      )}
      {wizardOpen && (
        <SetupWizard
          onDone={() => {
            setWizardOpen(false);
            go({ view: "library" });
            fetchCounts();
          }}
        />
      )}
      <Splash />
    </div>
  );
}
