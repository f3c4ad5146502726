/*
 * Stores how backups ended and reads those outcomes back from table `backups`. The table holds one
 * row per project and target, so record_backup overwrites the previous outcome and a failure
 * erases the time of an earlier success. The readers work from what is left: backup_rows gives a
 * project's rows with failures included, last_successful_backups skips the failed ones.
 */
#include "core/backup/backup_register.h"

#include "base/json.h"

namespace tolvane {

namespace {

// The column is signed, so a negative value is read as 0; cast directly, -1 would become
// 18446744073709551615.
std::uint64_t count_column(const Statement& stmt, int column) {
    const std::int64_t value = stmt.column_int64(column);
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

}  // namespace

void to_json(Json& j, const BackupRow& row) {
    j = Json::object();
    j["projectId"] = row.project_id;
    j["target"] = row.target;
    j["at"] = row.at;
    j["files"] = row.files;
    j["bytes"] = row.bytes;
    j["error"] = json_or_null(row.error);
}

void record_backup(Database& db, const BackupRow& row) {
    auto stmt = db.prepare(
        "INSERT INTO backups(project_id, target, at, files, bytes, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
        "  ON CONFLICT(project_id, target) DO UPDATE SET at = excluded.at, files = excluded.files,\n"
        "  bytes = excluded.bytes, error = excluded.error");
    stmt.bind(1, row.project_id)
        .bind(2, row.target)
        .bind(3, row.at)
        .bind(4, static_cast<std::int64_t>(row.files))
        .bind(5, static_cast<std::int64_t>(row.bytes))
        .bind(6, row.error);
    stmt.run();
}

std::vector<BackupRow> backup_rows(Database& db, const std::string& project_id) {
    auto stmt = db.prepare(
        "SELECT project_id, target, at, files, bytes, error FROM backups WHERE project_id = ?1 ORDER BY at DESC");
    stmt.bind(1, project_id);
    std::vector<BackupRow> rows;
    while (stmt.step()) {
        rows.push_back(BackupRow{stmt.column_text(0), stmt.column_text(1), stmt.column_int64(2), count_column(stmt, 3),
                                 count_column(stmt, 4), stmt.column_optional_text(5)});
    }
    return rows;
}

std::vector<std::pair<std::string, std::int64_t>> last_successful_backups(Database& db) {
    // A project that succeeded on one target at 100 and on another at 200 gives 200; if the second
    // then fails, its row drops out and the answer falls back to 100.
    auto stmt = db.prepare("SELECT project_id, MAX(at) FROM backups WHERE error IS NULL GROUP BY project_id");
    std::vector<std::pair<std::string, std::int64_t>> out;
    while (stmt.step()) out.emplace_back(stmt.column_text(0), stmt.column_int64(1));
    return out;
}

}  // namespace tolvane
