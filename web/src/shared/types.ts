// Shapes of the answers that the shared code and the frame read. Those the
// page decodes where they arrive are the types of their schemas (schemas.ts).
import type { z } from "zod";
import type * as S from "./schemas";
import type {
  ActiveSessionSchema,
  ActiveSourceSchema,
  AppInfoSchema,
  BridgeStatusSchema,
  LinkedSessionSchema,
  LiveContextSchema,
  LiveStateSchema,
  NoteSchema,
  ProToolsSessionSchema,
  ReaperProjectSchema,
  RootKindSchema,
  RootSchema,
  SuggestedLocationSchema,
  UnitSchema,
} from "./schemas";

export type ReaperProject = z.infer<typeof ReaperProjectSchema>;
/** What REAPER's bridge script last reported. */
export type BridgeStatus = z.infer<typeof BridgeStatusSchema>;
export type ProToolsSession = z.infer<typeof ProToolsSessionSchema>;
export type LinkedSession = z.infer<typeof LinkedSessionSchema>;
export type LiveState = z.infer<typeof LiveStateSchema>;
/**
 * What the views read of the live state: the live context's answer carries
 * these four parts, a "live-changed" event the whole state.
 */
export type LiveStatus = Pick<LiveState, "reaper" | "protools" | "running" | "connected"> & Partial<LiveState>;
export type ActiveSource = z.infer<typeof ActiveSourceSchema>;
export type ActiveSession = z.infer<typeof ActiveSessionSchema>;
export type LiveContext = z.infer<typeof LiveContextSchema>;
export type AppInfo = z.infer<typeof AppInfoSchema>;
export type RootKind = z.infer<typeof RootKindSchema>;
export type Root = z.infer<typeof RootSchema>;
export type Unit = z.infer<typeof UnitSchema>;
export type Note = z.infer<typeof NoteSchema>;
export type SuggestedLocation = z.infer<typeof SuggestedLocationSchema>;

/** The settings the page reads or writes; a DAW's link switch is "connect." and its key. */
export type SettingKey =
  | "theme"
  | "assistant.behaviour"
  | "assistant.mode"
  | "assistant.shortcut"
  | "protools.address"
  | "protools.enabled"
  | "protools.mixSource"
  | `connect.${string}`
  | "ardour.oscPort"
  | "ableton.userLibrary"
  | "reaper.resourceDir"
  | "backup.targets"
  | "backup.auto"
  | "inbox.folders"
  | "new.daw"
  | "onboarded"
  | "daws.selected";

/** Every stored setting by key; a key never stored is absent. */
export type Settings = Partial<Record<SettingKey, string>>;


// The rest of the back end's answers and event payloads, one type per schema.
export type ProjectMeta = z.infer<typeof S.ProjectMetaSchema>;
export type ProjectSummary = z.infer<typeof S.ProjectSummarySchema>;
export type SessionRow = z.infer<typeof S.SessionRowSchema>;
export type MediaRef = z.infer<typeof S.MediaRefSchema>;
export type Marker = z.infer<typeof S.MarkerSchema>;
export type ParsedSession = z.infer<typeof S.ParsedSessionSchema>;
export type AudioInfo = z.infer<typeof S.AudioInfoSchema>;
export type InboxFileKind = z.infer<typeof S.InboxFileKindSchema>;
export type InboxSuggestion = z.infer<typeof S.InboxSuggestionSchema>;
export type InboxItem = z.infer<typeof S.InboxItemSchema>;
export type FilingMode = z.infer<typeof S.FilingModeSchema>;
export type FilingResult = z.infer<typeof S.FilingResultSchema>;
export type BackupRow = z.infer<typeof S.BackupRowSchema>;
export type BackupProgress = z.infer<typeof S.BackupProgressSchema>;
export type OrganizeAction = z.infer<typeof S.OrganizeActionSchema>;
export type OrganizeCandidate = z.infer<typeof S.OrganizeCandidateSchema>;
export type OrganizeResult = z.infer<typeof S.OrganizeResultSchema>;
export type BridgeResult = z.infer<typeof S.BridgeResultSchema>;
export type ReaperBridgeInfo = z.infer<typeof S.ReaperBridgeInfoSchema>;
export type ReaperBridgeInstall = z.infer<typeof S.ReaperBridgeInstallSchema>;
export type OrganizeOutcome = z.infer<typeof S.OrganizeOutcomeSchema>;
export type OrganizeApplyResult = z.infer<typeof S.OrganizeApplyResultSchema>;
export type MediaFile = z.infer<typeof S.MediaFileSchema>;
export type MediaReport = z.infer<typeof S.MediaReportSchema>;
export type GatherMode = z.infer<typeof S.GatherModeSchema>;
export type GatherResult = z.infer<typeof S.GatherResultSchema>;
export type MediaGatherAnswer = z.infer<typeof S.MediaGatherAnswerSchema>;
export type SessionGroup = z.infer<typeof S.SessionGroupSchema>;
export type ProjectDetail = z.infer<typeof S.ProjectDetailSchema>;
export type DawInfo = z.infer<typeof S.DawInfoSchema>;
export type DawCatalogEntry = z.infer<typeof S.DawCatalogEntrySchema>;
export type ProjectTemplate = z.infer<typeof S.ProjectTemplateSchema>;
export type JournalBatch = z.infer<typeof S.JournalBatchSchema>;
export type HistoryEntry = z.infer<typeof S.HistoryEntrySchema>;
export type ProToolsInfo = z.infer<typeof S.ProToolsInfoSchema>;
export type ConnectionInfo = z.infer<typeof S.ConnectionInfoSchema>;
export type ProToolsSessionInfo = z.infer<typeof S.ProToolsSessionInfoSchema>;
export type ProToolsMixSource = z.infer<typeof S.ProToolsMixSourceSchema>;
export type CreatedProject = z.infer<typeof S.CreatedProjectSchema>;
export type NewSessionHow = z.infer<typeof S.NewSessionHowSchema>;
export type NewSessionAnswer = z.infer<typeof S.NewSessionAnswerSchema>;
export type DawTemplate = z.infer<typeof S.DawTemplateSchema>;
export type TrackSpec = z.infer<typeof S.TrackSpecSchema>;
export type ReaperSpec = z.infer<typeof S.ReaperSpecSchema>;
export type ReaperPreset = z.infer<typeof S.ReaperPresetSchema>;
export type LiveActionAnswer = z.infer<typeof S.LiveActionAnswerSchema>;
export type DropResult = z.infer<typeof S.DropResultSchema>;
export type ConvertFormat = z.infer<typeof S.ConvertFormatSchema>;
export type ConvertTarget = z.infer<typeof S.ConvertTargetSchema>;
export type ConversionSummary = z.infer<typeof S.ConversionSummarySchema>;
export type FileFormat = z.infer<typeof S.FileFormatSchema>;
export type AppliesTo = z.infer<typeof S.AppliesToSchema>;
export type SourceKind = z.infer<typeof S.SourceKindSchema>;
export type DeliveryStatus = z.infer<typeof S.DeliveryStatusSchema>;
export type LoudnessRule = z.infer<typeof S.LoudnessRuleSchema>;
export type DeliverItem = z.infer<typeof S.DeliverItemSchema>;
export type DeliverSpec = z.infer<typeof S.DeliverSpecSchema>;
export type DeliverSource = z.infer<typeof S.DeliverSourceSchema>;
export type DeliverInfo = z.infer<typeof S.DeliverInfoSchema>;
export type FoundBounce = z.infer<typeof S.FoundBounceSchema>;
export type SourceUnit = z.infer<typeof S.SourceUnitSchema>;
export type DeliverySources = z.infer<typeof S.DeliverySourcesSchema>;
export type Measured = z.infer<typeof S.MeasuredSchema>;
export type DeliveryCheck = z.infer<typeof S.DeliveryCheckSchema>;
export type DeliveredFile = z.infer<typeof S.DeliveredFileSchema>;
export type Delivery = z.infer<typeof S.DeliverySchema>;
export type ClientDeliveries = z.infer<typeof S.ClientDeliveriesSchema>;
export type DeliverProgress = z.infer<typeof S.DeliverProgressSchema>;
export type ScanStats = z.infer<typeof S.ScanStatsSchema>;
export type RootScanned = z.infer<typeof S.RootScannedSchema>;
export type DiscoverProgress = z.infer<typeof S.DiscoverProgressSchema>;
export type Theme = z.infer<typeof S.ThemeSchema>;
export type AssistantMode = z.infer<typeof S.AssistantModeSchema>;
export type AssistantBehaviour = z.infer<typeof S.AssistantBehaviourSchema>;

/** What the user entered for a new project; absent optional keys mean none. */
export interface CreateProjectInput {
  root: string;
  templateId: string;
  name: string;
  client: string;
  kind?: string | null;
  sampleRate?: number | null;
  bitDepth?: number | null;
  frameRate?: string | null;
  loudness?: string | null;
  daw?: string | null;
  dawTemplate?: string | null;
  units?: string[];
  due?: string | null;
}

/** What the user chose for one organize candidate. */
export interface OrganizeDecision {
  id: string;
  action: OrganizeAction;
  name: string;
  client: string;
  templateId?: string | null;
}

/** One inbox file and where it goes. */
export interface FileRequest {
  path: string;
  projectId: string;
  subfolder: string;
}
