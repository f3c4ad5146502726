#pragma once
// One backup of one project to each of its targets, in turn: checks, the
// incremental copy with progress, a register row and a last progress event
// per target. A failure for one target never stops the next one.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/backup/backup_copy.h"
#include "core/model/project_meta.h"

namespace tolvane {

// What the front end hears while a backup runs ("backup-progress").
struct BackupProgress {
    std::string project_id;
    std::string target;  // as configured
    std::uint64_t files_copied = 0;
    std::uint64_t bytes_copied = 0;
    bool done = false;                 // the last event for this target
    std::optional<std::string> error;  // why this target failed

    bool operator==(const BackupProgress&) const = default;
};

// {"projectId","target","filesCopied","bytesCopied","done","error"}
void to_json(Json& j, const BackupProgress& progress);

struct BackupJob {
    std::string project_id;
    std::filesystem::path project_dir;
    ProjectMeta meta;
    std::vector<std::string> targets;  // as configured, in order
    std::filesystem::path index_path;  // rows are written on a connection of its own
};

using BackupProgressSink = std::function<void(const BackupProgress&)>;

// Copies the project into one target and answers the counts, or throws the
// outcome's failure: "{target} isn't available. Is the drive connected?",
// "{target} isn't writable: {reason}", "{project} isn't a folder", "The
// backup folder can't be inside the project", or the copy's failure.
// `every_twentieth` hears the counts after every 20th copied file.
BackupCounts back_up_to_target(const std::string& project_id, const std::filesystem::path& project_dir,
                               const ProjectMeta& meta, const std::filesystem::path& target,
                               const std::function<void(const BackupCounts&)>& every_twentieth);

// Backs the project up to every target in order. For each: progress after
// every 20th copied file and once the walk completes (not done), the row in
// `backups` (a failure to write it is passed over), and the last event
// (done, with the error text and zero counts on failure). Never throws for
// a failing target.
void run_backup(const BackupJob& job, const BackupProgressSink& emit);

}  // namespace tolvane
