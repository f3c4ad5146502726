/*
 * Runs a backup job target by target and reports how each one ended. For each target,
 * back_up_to_target checks the folders and hands over to the copying walk, whose counts come back
 * through a callback as progress events. A failure there is caught and turned into text, so the
 * loop goes on. The outcome is then written to the register and sent as the target's last event,
 * in that order.
 */
#include "core/backup/backup_run.h"

#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "core/backup/backup_register.h"
#include "core/files/paths.h"
#include "core/index/database.h"
#include "platform/file_io.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Proves that the target takes writes by creating, filling and closing a small file, so a
// read-only or full drive shows up before any folder of the copy is made.
void require_writable(const fs::path& target) {
    const fs::path probe = target / fs::path(kWriteTestFileName);
    try {
        std::error_code ec;
        fs::remove(probe, ec);  // a test file left by a crash is not the user's
        // Creation is exclusive, so a leftover that could not be removed above makes this fail;
        // that is why the removal's own error is dropped.
        platform::ExclusiveFile file = platform::ExclusiveFile::create(probe);
        file.write_all("ok");
        file.close();
    } catch (...) {
        throw current_error().context(fmt::format("{} isn't writable", path_to_text(target)));
    }
    // The target has already passed by now, so a test file that stays behind doesn't fail the
    // backup.
    ignore_failure("removing the write test file", [&] { fs::remove(probe); });
}

// Whether `inner` lies in `outer`, as written and with links resolved:
// a target reached through a link into the project counts too.
bool lies_inside(const fs::path& inner, const fs::path& outer) {
    if (path_is_within(inner, outer)) return true;
    std::error_code ec;
    // The copy folder may not exist before the first backup, and weakly_canonical accepts a path
    // whose last parts are missing.
    const fs::path real_inner = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    const fs::path real_outer = fs::weakly_canonical(outer, ec);
    return !ec && path_is_within(real_inner, real_outer);
}

}  // namespace

void to_json(Json& j, const BackupProgress& p) {
    j = Json::object();
    j["projectId"] = p.project_id;
    j["target"] = p.target;
    j["filesCopied"] = p.files_copied;
    j["bytesCopied"] = p.bytes_copied;
    j["done"] = p.done;
    j["error"] = json_or_null(p.error);
}

BackupCounts back_up_to_target(const std::string& project_id, const fs::path& project_dir, const ProjectMeta& meta,
                               const fs::path& target,
                               const std::function<void(const BackupCounts&)>& every_twentieth) {
    const fs::path copy_dir = backup_copy_folder(target, project_id, project_dir, meta);
    std::error_code ec;
    if (!fs::is_directory(target, ec)) {
        fail("{} isn't available. Is the drive connected?", path_to_text(target));
    }
    require_writable(target);
    if (!fs::is_directory(project_dir, ec)) fail("{} isn't a folder", path_to_text(project_dir));
    // Otherwise the walk would find its own output: with project /p/Song and target /p/Song/out,
    // the copy would lie in the folder being copied and be backed up into itself.
    if (lies_inside(copy_dir, project_dir)) throw Error("The backup folder can't be inside the project");
    return copy_changed_files(project_dir, target, copy_dir, every_twentieth);
}

void run_backup(const BackupJob& job, const BackupProgressSink& emit) {
    for (const auto& target : job.targets) {
        auto progress = [&](const BackupCounts& counts, bool done, std::optional<std::string> error) {
            emit(BackupProgress{job.project_id, target, counts.files, counts.bytes, done, std::move(error)});
        };
        BackupCounts counts;
        std::optional<std::string> error;
        try {
            counts = back_up_to_target(job.project_id, job.project_dir, job.meta, fs::path(target),
                                       [&](const BackupCounts& so_far) { progress(so_far, false, std::nullopt); });
            // Reports the files since the last multiple of 20: a walk that copies 45 files reports
            // 20, 40 and then 45 here. It is also the one event before the last when nothing
            // needed copying.
            progress(counts, false, std::nullopt);
        } catch (...) {
            error = current_error().text();
            // The counts may be set already, since an exception from the progress call above lands
            // here too; a failed target reports zeros.
            counts = BackupCounts{};
        }
        // The outcome still reaches the front end when the register cannot
        // be written.
        ignore_failure("writing the backup register row", [&] {
            // Opened per target after its copy has ended, so this connection isn't held open
            // during a long copy, and the time stored is that of the end.
            Database db = open_index_db(job.index_path);
            record_backup(db, BackupRow{job.project_id, target, unix_seconds(), counts.files, counts.bytes, error});
        });
        progress(counts, true, error);
    }
}

}  // namespace tolvane
