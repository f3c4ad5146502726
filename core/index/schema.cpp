/*
 * Supplies the SQL batch that sets up an index connection and creates its tables, indexes and
 * triggers. Foreign key checks are a setting of the connection and not of the file, and SQLite
 * ignores a change to them inside a transaction, so each connection needs the batch and must run
 * it outside one. No table declares a reference to another: `project_id` and `session_path` are
 * plain values, and deleting a project leaves its sessions, notes and deliveries in place. Code
 * that moves or removes rows has to look after the related tables itself.
 */
#include "core/index/database.h"

namespace tolvane {

// Every statement is of the IF NOT EXISTS kind: applying the batch to an
// existing file changes nothing, and there are no migrations. Write-ahead
// logging lets readers go on while one connection writes.
std::string_view index_schema_sql() {
    // Editing a table or trigger here does not alter a file that already has one of that name. A
    // session column the views show belongs in both the OF list and the WHEN test of its trigger.
    // OF looks at which columns a statement sets, not whether they differ: upsert_project sets
    // `path` on each rescan, and WHEN is what keeps an unchanged row from counting. IS NOT also
    // handles nulls, so a version going from NULL to 3 counts, where != would give NULL and miss
    // it. Deletes count because SQLite can give the rowid of a removed newest row to the next one.
    static constexpr std::string_view kSchema = R"SQL(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;

CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS roots (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL CHECK (kind IN ('library','index'))
);

CREATE TABLE IF NOT EXISTS projects (
  id TEXT PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  meta_json TEXT NOT NULL,
  seen INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS sessions (
  path TEXT PRIMARY KEY,
  daw TEXT NOT NULL,
  name TEXT NOT NULL,
  base_name TEXT NOT NULL,
  version INTEGER,
  dir TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  modified INTEGER NOT NULL,
  project_id TEXT,
  unit_folder TEXT,
  seen INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS sessions_project ON sessions(project_id);
CREATE INDEX IF NOT EXISTS sessions_modified ON sessions(modified DESC);
CREATE INDEX IF NOT EXISTS sessions_dir ON sessions(dir);
CREATE INDEX IF NOT EXISTS sessions_daw ON sessions(daw, modified DESC);
-- Everything the search reads of a row, newest first: a search that must
-- look at most rows reads this index alone and never the table.
CREATE INDEX IF NOT EXISTS sessions_search ON sessions(modified DESC, daw, project_id, name, dir);

-- How many times a row of `sessions` or `projects` changed in a way the
-- views show: every change but that of `seen` alone, which each rescan
-- writes to every row. Answers kept in memory are worked out again only
-- when this count, or the newest row of either table, moved. A new row needs
-- no count: it comes above every row before it.
CREATE TABLE IF NOT EXISTS index_changes (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  count INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS sessions_changed
AFTER UPDATE OF path, daw, name, base_name, version, dir, size, modified, project_id, unit_folder ON sessions
WHEN OLD.path IS NOT NEW.path OR OLD.daw IS NOT NEW.daw OR OLD.name IS NOT NEW.name
  OR OLD.base_name IS NOT NEW.base_name OR OLD.version IS NOT NEW.version OR OLD.dir IS NOT NEW.dir
  OR OLD.size IS NOT NEW.size OR OLD.modified IS NOT NEW.modified OR OLD.project_id IS NOT NEW.project_id
  OR OLD.unit_folder IS NOT NEW.unit_folder
BEGIN
  INSERT INTO index_changes(id, count) VALUES (1, 1) ON CONFLICT(id) DO UPDATE SET count = count + 1;
END;
CREATE TRIGGER IF NOT EXISTS sessions_removed AFTER DELETE ON sessions
BEGIN
  INSERT INTO index_changes(id, count) VALUES (1, 1) ON CONFLICT(id) DO UPDATE SET count = count + 1;
END;
CREATE TRIGGER IF NOT EXISTS projects_changed AFTER UPDATE OF id, path, meta_json ON projects
WHEN OLD.id IS NOT NEW.id OR OLD.path IS NOT NEW.path OR OLD.meta_json IS NOT NEW.meta_json
BEGIN
  INSERT INTO index_changes(id, count) VALUES (1, 1) ON CONFLICT(id) DO UPDATE SET count = count + 1;
END;
CREATE TRIGGER IF NOT EXISTS projects_removed AFTER DELETE ON projects
BEGIN
  INSERT INTO index_changes(id, count) VALUES (1, 1) ON CONFLICT(id) DO UPDATE SET count = count + 1;
END;

CREATE TABLE IF NOT EXISTS notes (
  id INTEGER PRIMARY KEY,
  session_path TEXT NOT NULL,
  body TEXT NOT NULL,
  tag TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS notes_session ON notes(session_path);

CREATE TABLE IF NOT EXISTS parse_cache (
  path TEXT PRIMARY KEY,
  modified INTEGER NOT NULL,
  json TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS journal (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  ops_json TEXT NOT NULL,
  created_at TEXT NOT NULL,
  undone INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS ignored (
  path TEXT PRIMARY KEY,
  reason TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS inbox (
  path TEXT PRIMARY KEY,
  status TEXT NOT NULL,
  project_id TEXT,
  filed_to TEXT,
  updated_at INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS backups (
  project_id TEXT NOT NULL,
  target TEXT NOT NULL,
  at INTEGER NOT NULL,
  files INTEGER NOT NULL,
  bytes INTEGER NOT NULL,
  error TEXT,
  PRIMARY KEY (project_id, target)
);

CREATE TABLE IF NOT EXISTS deliveries (
  id TEXT PRIMARY KEY,
  project_id TEXT NOT NULL,
  project_name TEXT NOT NULL,
  client TEXT NOT NULL,
  spec TEXT NOT NULL,
  revision INTEGER NOT NULL,
  created_at INTEGER NOT NULL,
  folder TEXT NOT NULL,
  zip TEXT,
  sheet TEXT NOT NULL,
  files_json TEXT NOT NULL,
  problems INTEGER NOT NULL,
  status TEXT NOT NULL,
  status_at INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS deliveries_project ON deliveries(project_id, created_at DESC);
)SQL";
    // The view points at a string literal, so it stays valid for the whole run and its data ends
    // in a NUL. The batch has to go to SQLite's own parser as it is: trigger bodies hold
    // semicolons of their own, and splitting the text at each ";" would cut them apart.
    return kSchema;
}

}  // namespace tolvane
