// The names of the main window's views and keyboard actions. The tables that
// describe them (views.ts, keys.ts) refer to each other's names, so the names
// live here, below both.

export type View = "library" | "project" | "sessions" | "inbox" | "organize" | "templates" | "deliveries" | "settings";

export type Action = "palette" | "new-project" | "assistant" | "rescan" | "settings";
