// The shared script: everything both windows use to reach the back end, and
// the components and rules they share.
import "@fontsource-variable/inter-tight/wght.css";
import "@fontsource-variable/jetbrains-mono/wght.css";
import "./theme.css";

export { invoke, shellHost, setShellHost } from "./shell";
export type { ShellHost, FileDropEvent } from "./shell";
export { installDragRegions } from "./shell/dragRegions";
export { coreApi, featureApi, dialogState } from "./api";
export { subscribe } from "./subscribe";
export type { EventName, EventPayloads } from "./events";
export type { CommandName, CommandArgs, CommandAnswer } from "./commands";
export { chooseFile } from "./dialog";
export { errorText, quietly } from "./errors";
export {
  themePreference,
  applyTheme,
  initTheme,
  setThemePreference,
  onThemePreference,
  resolveTheme,
  isDarkInEffect,
} from "./theme";
export { dawName, dawShort, DAW_LABELS } from "./daws";
export { Icon, BusyMeter } from "./Icon";
export { TooltipHost } from "./Tooltips";
export { LoadingRegion, CardPlaceholders, LanePlaceholders, RowPlaceholders } from "./Placeholders";
export * from "./display";
export * from "./shortcuts";
export * from "./hooks";
export type * from "./types";
export { undoRun } from "./journal";
export { MiddleEllipsis } from "./MiddleEllipsis";
export { Segmented } from "./Segmented";
export type { SegmentOption } from "./Segmented";
