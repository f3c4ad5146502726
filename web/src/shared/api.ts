// Every command of the back end, one method each. Parameters are positional
// and go out as named arguments in camelCase. A parameter that is "null when
// not given" is always sent (null for undefined or null); a parameter with a
// default takes it only when omitted or undefined, so an explicit false or
// null goes out unchanged.
import { invoke } from "./shell";
import type {
  ClientDeliveries,
  DeliverInfo,
  DeliverSource,
  DeliverSpec,
  Delivery,
  DeliverySources,
  InboxItem,
  LiveContext,
  OrganizeResult,
  ParsedSession,
  ProjectSummary,
  ProToolsInfo,
  ProToolsMixSource,
  ProToolsSessionInfo,
  SessionRow,
  Settings,
} from "./types";

// Results the views read loosely are typed as `any`.
/* eslint-disable @typescript-eslint/no-explicit-any */
type Json = any;

const orNull = <T>(v: T | null | undefined): T | null => (v === undefined || v === null ? null : v);
const orDefault = <T>(v: T | undefined, d: T): T => (v === undefined ? d : v);
const empty = (): Record<string, unknown> => ({});

function call<T = Json>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(cmd, args);
}

export const coreApi = {
  appInfo: () => call("app_info"),
  getSettings: () => call<Settings>("get_settings"),
  setSetting: (key: string, value: string) => call<null>("set_setting", { key, value }),
  setTheme: (theme: string) => call<null>("set_theme", { theme }),
  listRoots: () => call("list_roots"),
  addRoot: (path: string, kind: string) => call("add_root", { path, kind }),
  removeRoot: (id: number) => call("remove_root", { id }),
  rescan: () => call<null>("rescan"),
  listTemplates: () => call("list_templates"),
  createProject: (input: Json) => call("create_project", { input }),
  listProjects: () => call<ProjectSummary[]>("list_projects"),
  getProject: (id: string) => call("get_project", { id }),
  setUnitStage: (id: string, folder: string, stage: string) => call("set_unit_stage", { id, folder, stage }),
  addUnit: (id: string, name: string) => call("add_unit", { id, name }),
  setProjectStatus: (id: string, status: string) => call("set_project_status", { id, status }),
  searchSessions: (query: string, daw?: string | null, limit?: number | null) =>
    call<SessionRow[]>("search_sessions", { query, daw: orNull(daw), limit: orNull(limit) }),
  parseSession: (path: string) => call<ParsedSession>("parse_session", { path }),
  sessionNotes: (paths: string[]) => call("session_notes", { paths }),
  addNote: (path: string, body: string, tag?: string | null) => call("add_note", { path, body, tag: orNull(tag) }),
  openSession: (path: string) => call<string>("open_session", { path }),
  revealPath: (path: string) => call<null>("reveal_path", { path }),
  dawCatalog: () => call("daw_catalog"),
  reaperBridgeInfo: () => call("reaper_bridge_info"),
  installReaperBridge: (resourceDir?: string | null) =>
    call("install_reaper_bridge", { resourceDir: orNull(resourceDir) }),
  reaperAction: (action: string, args?: Record<string, unknown>) =>
    call("reaper_action", { action, args: orDefault(args, empty()) }),
  liveContext: () => call<LiveContext>("live_context"),
  importToProject: (id: string, paths: string[]) => call("import_to_project", { id, paths }),
  dropOnAssistant: (paths: string[]) => call("drop_on_assistant", { paths }),
  assistantMode: (mode: string) => call<null>("assistant_mode", { mode }),
  showAssistant: () => call<null>("show_assistant"),
  hideAssistant: () => call<null>("hide_assistant"),
  showMain: (route?: string | null) => call<null>("show_main", { route: orNull(route) }),
};

export const featureApi = {
  setUiFocus: (projectId: string | null, sessionPath: string | null) =>
    call<null>("set_ui_focus", { projectId, sessionPath }),
  liveAction: (action: string, args?: Record<string, unknown>) =>
    call("live_action", { action, args: orDefault(args, empty()) }),
  protoolsInfo: () => call<ProToolsInfo>("protools_info"),
  connectionsInfo: () => call("connections_info"),
  newSession: (projectId: string, unitFolder: string, daw: string, template: string | null, open: boolean) =>
    call("new_session", { projectId, unitFolder, daw, template, open }),
  launchDaw: (daw: string) => call("launch_daw", { daw }),
  makeDawTemplate: (path: string) => call("make_daw_template", { path }),
  projectFolders: (projectId: string) => call<string[]>("project_folders", { projectId }),
  installAbletonScript: (userLibrary?: string | null) =>
    call("install_ableton_script", { userLibrary: orNull(userLibrary) }),
  protoolsSessionInfo: (path: string) => call<ProToolsSessionInfo>("protools_session_info", { path }),
  protoolsMixSources: () => call<ProToolsMixSource[]>("protools_mix_sources"),
  getAssistantBehaviour: () => call<string>("get_assistant_behaviour"),
  setAssistantBehaviour: (behaviour: string) => call<null>("set_assistant_behaviour", { behaviour }),
  getAssistantShortcut: () => call<string>("get_assistant_shortcut"),
  deliverInfo: () => call<DeliverInfo>("deliver_info"),
  deliverSpecs: () => call<DeliverSpec[]>("deliver_specs"),
  deliverSaveSpec: (spec: DeliverSpec) => call<DeliverSpec>("deliver_save_spec", { spec }),
  deliverDeleteSpec: (id: string) => call<null>("deliver_delete_spec", { id }),
  deliverSources: (projectId: string) => call<DeliverySources>("deliver_sources", { projectId }),
  deliverRun: (projectId: string, specId: string, sources: DeliverSource[]) =>
    call<Delivery>("deliver_run", { projectId, specId, sources }),
  deliverCancel: () => call<null>("deliver_cancel"),
  deliverRender: (projectId: string, stems: boolean) => call<string[]>("deliver_render", { projectId, stems }),
  deliveries: (projectId?: string | null) => call<Delivery[]>("deliveries_list", { projectId: orNull(projectId) }),
  deliveriesByClient: () => call<ClientDeliveries[]>("deliveries_by_client"),
  deliverySetStatus: (id: string, status: string, note?: string | null) =>
    call<null>("delivery_set_status", { id, status, note: orNull(note) }),
  deliveryDelete: (id: string) => call<null>("delivery_delete", { id }),
  setAssistantShortcut: (shortcut: string | null) => call<string>("set_assistant_shortcut", { shortcut }),
  scanLocations: () => call("scan_locations"),
  detectInstalledDaws: () => call<string[]>("detect_installed_daws"),
  discover: (paths: string[]) => call("discover", { paths }),
  cancelScan: () => call<null>("cancel_scan"),
  organizeCandidates: (under?: string | null, daws?: string[] | null) =>
    call<OrganizeResult>("organize_candidates", { under: orNull(under), daws: orNull(daws) }),
  organizeApply: (under: string | null, decisions: Json[]) => call("organize_apply", { under, decisions }),
  unignore: (path: string) => call<null>("unignore", { path }),
  journalList: () => call("journal_list"),
  undoBatch: (id: string) => call<number>("undo_batch", { id }),
  mediaReport: (path: string, allVersions?: boolean) =>
    call("media_report", { path, allVersions: orDefault(allVersions, true) }),
  mediaGather: (path: string, mode: string, allVersions?: boolean) =>
    call("media_gather", { path, mode, allVersions: orDefault(allVersions, true) }),
  dawTemplates: () => call("daw_templates_list"),
  reaperPresets: () => call("reaper_presets"),
  importDawTemplate: (path: string, name?: string | null) =>
    call("daw_template_import", { path, name: orNull(name) }),
  dawTemplateFromOpen: (name?: string | null) => call("daw_template_from_open", { name: orNull(name) }),
  createReaperTemplate: (name: string, spec: Json) => call("daw_template_create_reaper", { name, spec }),
  updateReaperTemplate: (id: string, name: string, spec: Json) =>
    call("daw_template_update_reaper", { id, name, spec }),
  renameDawTemplate: (id: string, name: string) => call("daw_template_rename", { id, name }),
  setDefaultDawTemplate: (id: string) => call("daw_template_set_default", { id }),
  deleteDawTemplate: (id: string) => call("daw_template_delete", { id }),
  duplicateDawTemplate: (id: string) => call("daw_template_duplicate", { id }),
  convertTargets: (path: string) => call("convert_targets", { path }),
  convertProject: (path: string, to: string, embedAudio?: boolean) =>
    call("convert_project", { path, to, embedAudio: orDefault(embedAudio, true) }),
  inboxFolders: () => call<string[]>("inbox_get_folders"),
  setInboxFolders: (folders: string[]) => call<null>("inbox_set_folders", { folders }),
  inboxItems: () => call<InboxItem[]>("inbox_items"),
  inboxFile: (items: Json[], mode: string) => call("inbox_file", { items, mode }),
  inboxIgnore: (paths: string[]) => call<null>("inbox_ignore", { paths }),
  backupTargets: () => call<string[]>("backup_get_targets"),
  setBackupTargets: (targets: string[]) => call<null>("backup_set_targets", { targets }),
  backupProject: (id: string) => call<null>("backup_project", { id }),
  backupStatus: (id: string) => call("backup_status", { id }),
  lastBackups: () => call("last_backups"),
  historyList: (path: string) => call("history_list", { path }),
  historyRestore: (snapshot: string, session: string) => call<string>("history_restore", { snapshot, session }),
  openPath: (path: string) => call<null>("open_path", { path }),
};

/** The dialog flag that keeps the assistant back while a system dialog is open. */
export const dialogState = (open: boolean) => call<null>("dialog_state", { open });
