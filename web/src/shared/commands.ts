// Every command of the back end: its named arguments and its answer. The
// names are the back end's command catalogue; a back-end test keeps the two
// equal.
import type {
  AppInfo,
  AssistantBehaviour,
  AssistantMode,
  DeliveryStatus,
  Theme,
  BackupRow,
  BridgeResult,
  ClientDeliveries,
  ConnectionInfo,
  ConversionSummary,
  ConvertTarget,
  CreatedProject,
  CreateProjectInput,
  DawCatalogEntry,
  DawTemplate,
  DeliverInfo,
  DeliverSource,
  DeliverSpec,
  Delivery,
  DeliverySources,
  DropResult,
  FileRequest,
  FilingMode,
  FilingResult,
  GatherMode,
  HistoryEntry,
  InboxItem,
  JournalBatch,
  LiveActionAnswer,
  LiveContext,
  MediaGatherAnswer,
  MediaReport,
  NewSessionAnswer,
  Note,
  OrganizeApplyResult,
  OrganizeDecision,
  OrganizeResult,
  ParsedSession,
  ProjectDetail,
  ProjectSummary,
  ProjectTemplate,
  ProToolsInfo,
  ProToolsMixSource,
  ProToolsSessionInfo,
  ReaperBridgeInfo,
  ReaperBridgeInstall,
  ReaperPreset,
  ReaperSpec,
  Root,
  RootKind,
  SessionRow,
  SettingKey,
  Settings,
  SuggestedLocation,
} from "./types";

type None = Record<string, never>;
type Opt<T> = T | null;
type Args = Record<string, unknown>;

// One line per command: the back-end test reads the names from here.
export interface Commands {
  set_theme: { args: { theme: Theme }; answer: null };
  get_settings: { args: None; answer: Settings };
  set_setting: { args: { key: SettingKey; value: string }; answer: null };
  app_info: { args: None; answer: AppInfo };
  list_roots: { args: None; answer: Root[] };
  add_root: { args: { path: string; kind: RootKind }; answer: Root };
  add_unit: { args: { id: string; name: string }; answer: null };
  open_path: { args: { path: string }; answer: null };
  reveal_path: { args: { path: string }; answer: null };
  show_main: { args: { route: Opt<string> }; answer: null };
  assistant_mode: { args: { mode: AssistantMode }; answer: null };
  show_assistant: { args: None; answer: null };
  hide_assistant: { args: None; answer: null };
  get_assistant_behaviour: { args: None; answer: AssistantBehaviour };
  get_assistant_shortcut: { args: None; answer: string };
  set_assistant_behaviour: { args: { behaviour: AssistantBehaviour }; answer: null };
  set_assistant_shortcut: { args: { shortcut: Opt<string> }; answer: string };
  dialog_state: { args: { open: boolean }; answer: null };
  remove_root: { args: { id: number }; answer: null };
  rescan: { args: None; answer: null };
  discover: { args: { paths: string[] }; answer: number };
  cancel_scan: { args: None; answer: null };
  scan_locations: { args: None; answer: SuggestedLocation[] };
  project_folders: { args: { projectId: string }; answer: string[] };
  list_projects: { args: None; answer: ProjectSummary[] };
  get_project: { args: { id: string }; answer: ProjectDetail };
  set_unit_stage: { args: { id: string; folder: string; stage: string }; answer: null };
  set_project_status: { args: { id: string; status: string }; answer: null };
  search_sessions: { args: { query: string; daw: Opt<string>; limit: Opt<number> }; answer: SessionRow[] };
  daw_catalog: { args: None; answer: DawCatalogEntry[] };
  add_note: { args: { path: string; body: string; tag: Opt<string> }; answer: Note };
  session_notes: { args: { paths: string[] }; answer: Note[] };
  import_to_project: { args: { id: string; paths: string[] }; answer: string[] };
  parse_session: { args: { path: string }; answer: ParsedSession };
  history_list: { args: { path: string }; answer: HistoryEntry[] };
  history_restore: { args: { snapshot: string; session: string }; answer: string };
  undo_batch: { args: { id: string }; answer: null };
  journal_list: { args: None; answer: JournalBatch[] };
  organize_candidates: { args: { under: Opt<string>; daws: Opt<string[]> }; answer: OrganizeResult };
  organize_apply: { args: { under: Opt<string>; decisions: OrganizeDecision[] }; answer: OrganizeApplyResult };
  unignore: { args: { path: string }; answer: null };
  media_report: { args: { path: string; allVersions: boolean }; answer: MediaReport };
  media_gather: { args: { path: string; mode: GatherMode; allVersions: boolean }; answer: MediaGatherAnswer };
  inbox_items: { args: None; answer: InboxItem[] };
  inbox_file: { args: { items: FileRequest[]; mode: FilingMode }; answer: FilingResult };
  inbox_get_folders: { args: None; answer: string[] };
  inbox_set_folders: { args: { folders: string[] }; answer: null };
  inbox_ignore: { args: { paths: string[] }; answer: null };
  backup_get_targets: { args: None; answer: string[] };
  backup_set_targets: { args: { targets: string[] }; answer: null };
  backup_project: { args: { id: string }; answer: null };
  backup_status: { args: { id: string }; answer: BackupRow[] };
  last_backups: { args: None; answer: Record<string, number> };
  list_templates: { args: None; answer: ProjectTemplate[] };
  create_project: { args: { input: CreateProjectInput }; answer: CreatedProject };
  daw_templates_list: { args: None; answer: DawTemplate[] };
  daw_template_import: { args: { path: string; name: Opt<string> }; answer: DawTemplate };
  daw_template_from_open: { args: { name: Opt<string> }; answer: DawTemplate };
  daw_template_create_reaper: { args: { name: string; spec: ReaperSpec }; answer: DawTemplate };
  daw_template_update_reaper: { args: { id: string; name: string; spec: ReaperSpec }; answer: DawTemplate };
  daw_template_rename: { args: { id: string; name: string }; answer: null };
  daw_template_set_default: { args: { id: string }; answer: null };
  daw_template_delete: { args: { id: string }; answer: null };
  daw_template_duplicate: { args: { id: string }; answer: DawTemplate };
  make_daw_template: { args: { path: string }; answer: string };
  reaper_presets: { args: None; answer: ReaperPreset[] };
  protools_mix_sources: { args: None; answer: ProToolsMixSource[] };
  protools_session_info: { args: { path: string }; answer: ProToolsSessionInfo };
  new_session: { args: { projectId: string; unitFolder: string; daw: string; template: Opt<string>; open: boolean }; answer: NewSessionAnswer };
  open_session: { args: { path: string }; answer: string };
  live_context: { args: None; answer: LiveContext };
  live_action: { args: { action: string; args: Opt<Args> }; answer: LiveActionAnswer };
  reaper_action: { args: { action: string; args: Opt<Args> }; answer: BridgeResult };
  drop_on_assistant: { args: { paths: string[] }; answer: DropResult[] };
  reaper_bridge_info: { args: None; answer: ReaperBridgeInfo };
  install_reaper_bridge: { args: { resourceDir: Opt<string> }; answer: ReaperBridgeInstall };
  set_ui_focus: { args: { projectId: Opt<string>; sessionPath: Opt<string> }; answer: null };
  connections_info: { args: None; answer: ConnectionInfo[] };
  launch_daw: { args: { daw: string }; answer: null };
  install_ableton_script: { args: { userLibrary: Opt<string> }; answer: string };
  protools_info: { args: None; answer: ProToolsInfo };
  detect_installed_daws: { args: None; answer: string[] };
  convert_project: { args: { path: string; to: ConvertTarget["format"]; embedAudio: boolean }; answer: ConversionSummary };
  convert_targets: { args: { path: string }; answer: ConvertTarget[] };
  deliver_info: { args: None; answer: DeliverInfo };
  deliver_specs: { args: None; answer: DeliverSpec[] };
  deliver_save_spec: { args: { spec: DeliverSpec }; answer: DeliverSpec };
  deliver_delete_spec: { args: { id: string }; answer: null };
  deliver_cancel: { args: None; answer: null };
  deliver_sources: { args: { projectId: string }; answer: DeliverySources };
  deliver_run: { args: { projectId: string; specId: string; sources: DeliverSource[] }; answer: Delivery };
  deliveries_list: { args: { projectId: Opt<string> }; answer: Delivery[] };
  deliveries_by_client: { args: None; answer: ClientDeliveries[] };
  delivery_set_status: { args: { id: string; status: DeliveryStatus; note: Opt<string> }; answer: null };
  delivery_delete: { args: { id: string }; answer: null };
  deliver_render: { args: { projectId: string; stems: boolean }; answer: string[] };
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]["args"];
export type CommandAnswer<C extends CommandName> = Commands[C]["answer"];
