// What a page needs of the program that hosts it. Two hosts serve the same
// pages: the desktop windows (a WebKit message bridge) and the browser host
// (HTTP calls and Server-Sent Events on 127.0.0.1).

export type UnlistenFn = () => void;

export interface DialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
}

export type FileDropEvent =
  | { type: "enter" | "over"; paths: string[] }
  | { type: "drop"; paths: string[] }
  | { type: "leave" };

export interface ShellHost {
  readonly kind: "desktop" | "browser";
  /** Calls a command; resolves with its JSON answer, rejects with its error text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /**
   * Registers a listener for a named event. The handler may be registered at
   * once; the promise resolves (with the function that ends the listener) once
   * the host has confirmed the registration.
   */
  listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>;
  /** The system open dialog: the chosen path, or null when cancelled. */
  openDialog(options: Readonly<DialogOptions>): Promise<string | null>;
  /** Whether this window is shown. */
  isWindowVisible(): Promise<boolean>;
  /** Moves the window with the pointer (drag regions). */
  startDragging(): void;
  /** The double press on a drag region. */
  toggleMaximize(): void;
  /** Files dragged over and dropped on the window, with their paths. */
  onFileDrop(handler: (event: FileDropEvent) => void): Promise<UnlistenFn>;
}
