// Every command of the back end, one method each. Parameters are positional
// and go out as named arguments in camelCase. A parameter that is "null when
// not given" is always sent (null for undefined or null); a parameter with a
// default takes it only when omitted or undefined, so an explicit false or
// null goes out unchanged. Names, arguments and answers are typed by the
// command map (commands.ts).
import { decodeAnswer } from "./boundary";
import type { CommandAnswer, CommandArgs, CommandName } from "./commands";
import { invoke } from "./shell";
import type {
  AssistantBehaviour,
  AssistantMode,
  CreateProjectInput,
  DeliveryStatus,
  Theme,
  DeliverSource,
  DeliverSpec,
  FileRequest,
  FilingMode,
  GatherMode,
  OrganizeDecision,
  ReaperSpec,
  RootKind,
  SettingKey,
} from "./types";

const orNull = <T>(v: T | null | undefined): T | null => (v === undefined || v === null ? null : v);
const orDefault = <T>(v: T | undefined, d: T): T => (v === undefined ? d : v);
const empty = (): Record<string, unknown> => ({});

type NoArgs = Record<string, never>;
type ArgList<C extends CommandName> = CommandArgs<C> extends NoArgs ? [] : [CommandArgs<C>];

function call<C extends CommandName>(cmd: C, ...args: ArgList<C>): Promise<CommandAnswer<C>> {
  return invoke(cmd, args[0] ?? {}).then((answer) => decodeAnswer(cmd, answer));
}

export const coreApi = {
  appInfo: () => call("app_info"),
  getSettings: () => call("get_settings"),
  setSetting: (key: SettingKey, value: string) => call("set_setting", { key, value }),
  setTheme: (theme: Theme) => call("set_theme", { theme }),
  listRoots: () => call("list_roots"),
  addRoot: (path: string, kind: RootKind) => call("add_root", { path, kind }),
  removeRoot: (id: number) => call("remove_root", { id }),
  rescan: () => call("rescan"),
  listTemplates: () => call("list_templates"),
  createProject: (input: CreateProjectInput) => call("create_project", { input }),
  listProjects: () => call("list_projects"),
  getProject: (id: string) => call("get_project", { id }),
  setUnitStage: (id: string, folder: string, stage: string) => call("set_unit_stage", { id, folder, stage }),
  addUnit: (id: string, name: string) => call("add_unit", { id, name }),
  setProjectStatus: (id: string, status: string) => call("set_project_status", { id, status }),
  searchSessions: (query: string, daw?: string | null, limit?: number | null) =>
    call("search_sessions", { query, daw: orNull(daw), limit: orNull(limit) }),
  parseSession: (path: string) => call("parse_session", { path }),
  sessionNotes: (paths: string[]) => call("session_notes", { paths }),
  addNote: (path: string, body: string, tag?: string | null) => call("add_note", { path, body, tag: orNull(tag) }),
  openSession: (path: string) => call("open_session", { path }),
  revealPath: (path: string) => call("reveal_path", { path }),
  dawCatalog: () => call("daw_catalog"),
  reaperBridgeInfo: () => call("reaper_bridge_info"),
  installReaperBridge: (resourceDir?: string | null) =>
    call("install_reaper_bridge", { resourceDir: orNull(resourceDir) }),
  reaperAction: (action: string, args?: Record<string, unknown>) =>
    call("reaper_action", { action, args: orDefault(args, empty()) }),
  liveContext: () => call("live_context"),
  importToProject: (id: string, paths: string[]) => call("import_to_project", { id, paths }),
  dropOnAssistant: (paths: string[]) => call("drop_on_assistant", { paths }),
  assistantMode: (mode: AssistantMode) => call("assistant_mode", { mode }),
  showAssistant: () => call("show_assistant"),
  hideAssistant: () => call("hide_assistant"),
  showMain: (route?: string | null) => call("show_main", { route: orNull(route) }),
};

export const featureApi = {
  setUiFocus: (projectId: string | null, sessionPath: string | null) =>
    call("set_ui_focus", { projectId, sessionPath }),
  liveAction: (action: string, args?: Record<string, unknown>) =>
    call("live_action", { action, args: orDefault(args, empty()) }),
  protoolsInfo: () => call("protools_info"),
  connectionsInfo: () => call("connections_info"),
  newSession: (projectId: string, unitFolder: string, daw: string, template: string | null, open: boolean) =>
    call("new_session", { projectId, unitFolder, daw, template, open }),
  launchDaw: (daw: string) => call("launch_daw", { daw }),
  makeDawTemplate: (path: string) => call("make_daw_template", { path }),
  projectFolders: (projectId: string) => call("project_folders", { projectId }),
  installAbletonScript: (userLibrary?: string | null) =>
    call("install_ableton_script", { userLibrary: orNull(userLibrary) }),
  protoolsSessionInfo: (path: string) => call("protools_session_info", { path }),
  protoolsMixSources: () => call("protools_mix_sources"),
  getAssistantBehaviour: () => call("get_assistant_behaviour"),
  setAssistantBehaviour: (behaviour: AssistantBehaviour) => call("set_assistant_behaviour", { behaviour }),
  getAssistantShortcut: () => call("get_assistant_shortcut"),
  deliverInfo: () => call("deliver_info"),
  deliverSpecs: () => call("deliver_specs"),
  deliverSaveSpec: (spec: DeliverSpec) => call("deliver_save_spec", { spec }),
  deliverDeleteSpec: (id: string) => call("deliver_delete_spec", { id }),
  deliverSources: (projectId: string) => call("deliver_sources", { projectId }),
  deliverRun: (projectId: string, specId: string, sources: DeliverSource[]) =>
    call("deliver_run", { projectId, specId, sources }),
  deliverCancel: () => call("deliver_cancel"),
  deliverRender: (projectId: string, stems: boolean) => call("deliver_render", { projectId, stems }),
  deliveries: (projectId?: string | null) => call("deliveries_list", { projectId: orNull(projectId) }),
  deliveriesByClient: () => call("deliveries_by_client"),
  deliverySetStatus: (id: string, status: DeliveryStatus, note?: string | null) =>
    call("delivery_set_status", { id, status, note: orNull(note) }),
  deliveryDelete: (id: string) => call("delivery_delete", { id }),
  setAssistantShortcut: (shortcut: string | null) => call("set_assistant_shortcut", { shortcut }),
  scanLocations: () => call("scan_locations"),
  detectInstalledDaws: () => call("detect_installed_daws"),
  discover: (paths: string[]) => call("discover", { paths }),
  cancelScan: () => call("cancel_scan"),
  organizeCandidates: (under?: string | null, daws?: string[] | null) =>
    call("organize_candidates", { under: orNull(under), daws: orNull(daws) }),
  organizeApply: (under: string | null, decisions: OrganizeDecision[]) => call("organize_apply", { under, decisions }),
  unignore: (path: string) => call("unignore", { path }),
  journalList: () => call("journal_list"),
  undoBatch: (id: string) => call("undo_batch", { id }),
  mediaReport: (path: string, allVersions?: boolean) =>
    call("media_report", { path, allVersions: orDefault(allVersions, true) }),
  mediaGather: (path: string, mode: GatherMode, allVersions?: boolean) =>
    call("media_gather", { path, mode, allVersions: orDefault(allVersions, true) }),
  dawTemplates: () => call("daw_templates_list"),
  reaperPresets: () => call("reaper_presets"),
  importDawTemplate: (path: string, name?: string | null) =>
    call("daw_template_import", { path, name: orNull(name) }),
  dawTemplateFromOpen: (name?: string | null) => call("daw_template_from_open", { name: orNull(name) }),
  createReaperTemplate: (name: string, spec: ReaperSpec) => call("daw_template_create_reaper", { name, spec }),
  updateReaperTemplate: (id: string, name: string, spec: ReaperSpec) =>
    call("daw_template_update_reaper", { id, name, spec }),
  renameDawTemplate: (id: string, name: string) => call("daw_template_rename", { id, name }),
  setDefaultDawTemplate: (id: string) => call("daw_template_set_default", { id }),
  deleteDawTemplate: (id: string) => call("daw_template_delete", { id }),
  duplicateDawTemplate: (id: string) => call("daw_template_duplicate", { id }),
  convertTargets: (path: string) => call("convert_targets", { path }),
  convertProject: (path: string, to: CommandArgs<"convert_project">["to"], embedAudio?: boolean) =>
    call("convert_project", { path, to, embedAudio: orDefault(embedAudio, true) }),
  inboxFolders: () => call("inbox_get_folders"),
  setInboxFolders: (folders: string[]) => call("inbox_set_folders", { folders }),
  inboxItems: () => call("inbox_items"),
  inboxFile: (items: FileRequest[], mode: FilingMode) => call("inbox_file", { items, mode }),
  inboxIgnore: (paths: string[]) => call("inbox_ignore", { paths }),
  backupTargets: () => call("backup_get_targets"),
  setBackupTargets: (targets: string[]) => call("backup_set_targets", { targets }),
  backupProject: (id: string) => call("backup_project", { id }),
  backupStatus: (id: string) => call("backup_status", { id }),
  lastBackups: () => call("last_backups"),
  historyList: (path: string) => call("history_list", { path }),
  historyRestore: (snapshot: string, session: string) => call("history_restore", { snapshot, session }),
  openPath: (path: string) => call("open_path", { path }),
};

/** The dialog flag that keeps the assistant back while a system dialog is open. */
export const dialogState = (open: boolean) => call("dialog_state", { open });
