#pragma once
// What happens when the watcher sees a session file saved, besides
// re-indexing it: a snapshot goes into the session's history, and its
// project is queued for an automatic backup.

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/index/database.h"

namespace tolvane {

// A project's backup starts once this long has passed since its last save.
inline constexpr std::chrono::seconds kAutoBackupQuiet{90};

// The automatic-backup queue: project id to the time of its last change.
// Its owner keeps it behind a lock and holds the lock around these calls.
using BackupQueue = std::map<std::string, std::chrono::steady_clock::time_point>;

// Records a change of the project at `now` (a new entry or a later time).
void note_project_change(BackupQueue& queue, const std::string& project_id,
                         std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

// Takes out the projects whose last change lies at least `quiet` before
// `now`, for their backups to be started once the lock is released.
std::vector<std::string> take_due_backups(BackupQueue& queue,
                                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now(),
                                          std::chrono::steady_clock::duration quiet = kAutoBackupQuiet);

// Whether the "backup.auto" setting lets automatic backups run: on unless it
// holds exactly "false" (also when it cannot be read). Backups are possible
// at all only when backup targets exist; the caller checks that.
bool auto_backup_setting_on(Database& db);

// The project of an indexed session; none for a loose session, one that is
// not indexed, or a failed look-up.
std::optional<std::string> project_of_session(Database& db, const std::filesystem::path& session);

// The watcher's per-path step for a saved path, after re-indexing it: a
// session file of 1 byte to 256 MiB gets a snapshot (under `history_root`
// unless it lies in a project); a snapshot that cannot be written is named
// on the diagnostics stream. With `auto_backup` on, returns the project to
// queue for its backup. Anything but a session file is left alone. Never
// fails.
std::optional<std::string> on_session_saved(Database& db, const std::filesystem::path& path,
                                            const std::filesystem::path& history_root, bool auto_backup);

}  // namespace tolvane
