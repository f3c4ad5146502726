#pragma once
// The register of backups: table `backups` keeps the latest outcome of each
// project's backup to each target.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"

namespace tolvane {

struct BackupRow {
    std::string project_id;
    std::string target;   // as configured
    std::int64_t at = 0;  // Unix seconds, when the backup ended
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::optional<std::string> error;  // none on success

    bool operator==(const BackupRow&) const = default;
};

// {"projectId","target","at","files","bytes","error"}
void to_json(Json& j, const BackupRow& row);

// Inserts the row or replaces the latest outcome of its project and target.
void record_backup(Database& db, const BackupRow& row);

// Every row of the project, newest first (targets no longer configured
// included).
std::vector<BackupRow> backup_rows(Database& db, const std::string& project_id);

// Each project's newest successful backup over all targets; projects never
// backed up, or whose latest backup to every target failed, are absent.
std::vector<std::pair<std::string, std::int64_t>> last_successful_backups(Database& db);

}  // namespace tolvane
