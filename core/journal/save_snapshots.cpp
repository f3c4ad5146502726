/*
 * Answers a saved session in two independent ways: a snapshot is taken at once, while the backup
 * of its project waits until the saves have been quiet for a while. on_session_saved hands back
 * the project id meant for the queue, note_project_change stamps it with a time, and
 * take_due_backups later removes the entries that are old enough.
 */
#include "core/journal/save_snapshots.h"

#include <system_error>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "core/files/paths.h"
#include "core/index/sessions.h"
#include "core/index/settings.h"
#include "core/journal/snapshots.h"
#include "core/model/daw.h"

namespace tolvane {

namespace fs = std::filesystem;

void note_project_change(BackupQueue& queue, const std::string& project_id, std::chrono::steady_clock::time_point now) {
    // A later change replaces the time, so the wait starts over: changes at 0 s and 60 s make the
    // project due at 150 s with a quiet time of 90 s.
    queue[project_id] = now;
}

std::vector<std::string> take_due_backups(BackupQueue& queue, std::chrono::steady_clock::time_point now,
                                          std::chrono::steady_clock::duration quiet) {
    std::vector<std::string> due;
    for (auto it = queue.begin(); it != queue.end();) {
        if (now - it->second >= quiet) {
            due.push_back(it->first);
            // erase returns the following entry, so the walk stays valid.
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
    return due;
}

bool auto_backup_setting_on(Database& db) { return setting_switch_on(db, kSettingBackupAuto); }

std::optional<std::string> project_of_session(Database& db, const fs::path& session) {
    // A failed look-up queues nothing.
    std::optional<std::string> project;
    ignore_failure("looking up the session's project", [&] {
        if (const auto row = session_by_path(db, path_to_text(session))) project = row->project_id;
    });
    return project;
}

std::optional<std::string> on_session_saved(Database& db, const fs::path& path, const fs::path& history_root,
                                            bool auto_backup) {
    if (!daw_from_extension(path)) return std::nullopt;
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return std::nullopt;
    const auto size = fs::file_size(path, ec);
    // The size limits guard the snapshot only; an empty or very large session still returns its
    // project for the backup.
    if (!ec && size >= kSnapshotMinBytes && size <= kSnapshotMaxBytes) {
        // The save itself stands; the history only lacks this state, and says so once.
        report_failure(fmt::format("taking a snapshot of {}", path_to_text(path)),
                       [&] { snapshot_session(path, history_root); });
    }
    if (!auto_backup) return std::nullopt;
    return project_of_session(db, path);
}

}  // namespace tolvane
