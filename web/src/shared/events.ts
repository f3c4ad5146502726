// Every event the back end sends to the pages, with its payload. The names
// are the ones core/events.h lists; a back-end test keeps the two lists
// equal. `subscribe` and `useEvent` take only these names.
import type { BackupProgress, LiveState, RootKind } from "./types";

export interface ScanStats {
  projects: number;
  sessions: number;
  pruned: number;
  offline: number;
  millis: number;
}

export interface RootScanned {
  path: string;
  kind: RootKind;
  loose: number;
}

export interface DiscoverProgress {
  location: string;
  visited: number;
  sessions: number;
  current: string;
  done: boolean;
}

/** Files finished, files in all, and the one in hand. */
export interface DeliverProgress {
  done: number;
  total: number;
  current: string;
}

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
  "theme-changed": string;
  "navigate": string;
  "assistant-mode": string;
  "assistant-visible": boolean;
  "assistant-arrive": null;
  "assistant-behaviour": string;
  "assistant-shortcut": string;
}

export type EventName = keyof EventPayloads;
