// Every event the back end sends to the pages, with its payload. The names
// are the ones core/events.h lists; a back-end test keeps the two lists
// equal. `subscribe` and `useEvent` take only these names.
import type {
  AssistantBehaviour,
  AssistantMode,
  BackupProgress,
  DeliverProgress,
  DiscoverProgress,
  LiveState,
  RootScanned,
  ScanStats,
  Theme,
} from "./types";

export type { DeliverProgress, DiscoverProgress, RootScanned, ScanStats };

// One line per event: the back-end test reads the names from here.
export interface EventPayloads {
  "index-changed": null;
  "inbox-changed": null;
  "deliveries-changed": null;
  "live-changed": LiveState;
  "scan-started": null;
  "root-scanned": RootScanned;
  "scan-finished": ScanStats;
  "discover-progress": DiscoverProgress;
  "backup-progress": BackupProgress;
  "deliver-progress": DeliverProgress;
  "theme-changed": Theme;
  "navigate": string;
  "assistant-mode": AssistantMode;
  "assistant-visible": boolean;
  "assistant-arrive": null;
  "assistant-behaviour": AssistantBehaviour;
  "assistant-shortcut": string;
}

export type EventName = keyof EventPayloads;
