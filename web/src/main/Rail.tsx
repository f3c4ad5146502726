import type { ReactNode } from "react";
import { Icon, isMac } from "../shared";
import type { Route, View } from "./routes";
import { AppTile } from "./Splash";

interface RailProps {
  route: Route;
  inboxCount: number;
  organizeCount: number;
  assistantOn: boolean;
  shortcutLabel: string;
  dark: boolean;
  onGo: (view: View) => void;
  onSearch: () => void;
  onAssistant: () => void;
  onTheme: () => void;
}

function RailButton(props: {
  label: string;
  tip: string;
  icon: string;
  current?: boolean;
  onClick: () => void;
  children?: ReactNode;
}) {
  return (
    <button
      className={props.current ? "rail-btn current" : "rail-btn"}
      aria-label={props.label}
      aria-current={props.current ? "page" : undefined}
      data-tip={props.tip}
      data-tip-side="right"
      onClick={props.onClick}
    >
      <Icon name={props.icon} />
      {props.children}
    </button>
  );
}

export function Rail(p: RailProps) {
  const mac = isMac();
  const at = (view: View) => p.route.view === view;
  return (
    <nav className="rail" aria-label="Main">
      <div className="brand" data-drag-region aria-label="Tolvane" data-tip="Tolvane" data-tip-side="right" role="img">
        <AppTile small />
      </div>
      <RailButton
        label="Library"
        tip="Library: all your projects, by client"
        icon="library"
        current={at("library") || at("project")}
        onClick={() => p.onGo("library")}
      />
      <RailButton
        label={`Inbox, ${p.inboxCount} new files`}
        tip="Inbox: new files from Downloads and your watched folders, matched to the right project"
        icon="inbox"
        current={at("inbox")}
        onClick={() => p.onGo("inbox")}
      >
        {p.inboxCount > 0 && (
          <span className="badge" aria-hidden="true">
            {p.inboxCount > 99 ? "99+" : p.inboxCount}
          </span>
        )}
      </RailButton>
      <RailButton
        label={`Organize, ${p.organizeCount} suggestions`}
        tip="Organize: sessions on your drives that aren't in a project yet, with suggestions for where they belong"
        icon="organize"
        current={at("organize")}
        onClick={() => p.onGo("organize")}
      >
        {p.organizeCount > 0 && <span className="dot" aria-hidden="true" />}
      </RailButton>
      <RailButton
        label="All sessions"
        tip="All sessions: every DAW session Tolvane has found, searchable"
        icon="sessions"
        current={at("sessions")}
        onClick={() => p.onGo("sessions")}
      />
      <RailButton
        label="Deliveries"
        tip="Deliveries: make files to a client's spec, and track what you've sent"
        icon="deliver"
        current={at("deliveries")}
        onClick={() => p.onGo("deliveries")}
      />
      <RailButton
        label="Templates"
        tip="DAW templates: the starting sessions new tracks are made from"
        icon="template"
        current={at("templates")}
        onClick={() => p.onGo("templates")}
      />
      <RailButton
        label="Search"
        tip={`Find a project or session (${mac ? "⌘K" : "Ctrl+K"})`}
        icon="search"
        onClick={p.onSearch}
      />
      <div className="spacer" />
      {p.assistantOn && (
        <RailButton
          label="Minimize Tolvane and show the floating assistant"
          tip={`Step aside: minimize Tolvane and show the floating assistant over your DAW (${p.shortcutLabel})`}
          icon="assistant"
          onClick={p.onAssistant}
        />
      )}
      <RailButton
        label={p.dark ? "Switch to light mode" : "Switch to dark mode"}
        tip={p.dark ? "Switch to light mode" : "Switch to dark mode"}
        icon={p.dark ? "sun" : "moon"}
        onClick={p.onTheme}
      />
      <RailButton
        label="Settings"
        tip={`Settings: folders, DAW connections, backups, the assistant (${mac ? "⌘," : "Ctrl+,"})`}
        icon="settings"
        current={at("settings")}
        onClick={() => p.onGo("settings")}
      />
    </nav>
  );
}
