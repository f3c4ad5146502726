import type { ReactNode } from "react";
import { Icon } from "../shared";
import { keyLabel } from "./keys";
import type { Route, View } from "./routes";
import { AppTile } from "./Splash";
import { VIEWS, railViews } from "./views";

interface RailProps {
  route: Route;
  counts: Partial<Record<View, number>>;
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

function ViewButton({ view, route, count, onGo }: { view: View; route: Route; count: number; onGo: (view: View) => void }) {
  const entry = VIEWS[view];
  const rail = entry.rail!;
  const current = route.view === view || VIEWS[route.view].railOwner === view;
  return (
    <RailButton
      label={rail.countLabel ? rail.countLabel(count) : entry.title}
      tip={rail.key ? `${rail.tip} (${keyLabel(rail.key)})` : rail.tip}
      icon={rail.icon}
      current={current}
      onClick={() => onGo(view)}
    >
      {rail.badge === "number" && count > 0 && (
        <span className="badge" aria-hidden="true">
          {count > 99 ? "99+" : count}
        </span>
      )}
      {rail.badge === "dot" && count > 0 && <span className="dot" aria-hidden="true" />}
    </RailButton>
  );
}

export function Rail(p: RailProps) {
  const button = (view: View) => (
    <ViewButton key={view} view={view} route={p.route} count={p.counts[view] ?? 0} onGo={p.onGo} />
  );
  return (
    <nav className="rail" aria-label="Main">
      <div className="brand" data-drag-region aria-label="Tolvane" data-tip="Tolvane" data-tip-side="right" role="img">
        <AppTile small />
      </div>
      {railViews("top").map(button)}
      <RailButton
        label="Search"
        tip={`Find a project or session (${keyLabel("palette")})`}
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
      {railViews("foot").map(button)}
    </nav>
  );
}
