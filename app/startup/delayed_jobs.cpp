#include "app/startup/delayed_jobs.h"

#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "core/index/projects.h"
#include "core/index/settings.h"
#include "core/scan/folder_meta.h"

namespace tolvane {

void migrate_folder_meta(const AppHandle& app) {
    std::optional<Database> db;
    try {
        db.emplace(open_index_db(app->state().db_path));
    } catch (...) {
        return;  // tried again at the next start
    }
    bool done = false;
    ignore_failure("reading the migration marker (unreadable counts as absent)",
                   [&] { done = get_setting(*db, kSettingFolderMetaV1).has_value(); });
    if (done) return;
    std::vector<std::pair<std::string, ProjectMeta>> projects;
    ignore_failure("listing the projects to migrate", [&] { projects = load_projects(*db); });
    for (const auto& [folder, meta] : projects) write_folder_meta(folder, meta);
    ignore_failure("storing the migration marker (the migration runs again at the next start)",
                   [&] { put_setting(*db, kSettingFolderMetaV1, "1"); });
}

std::vector<BackgroundJob> startup_delayed_jobs() {
    return {delayed_job(job_order::migrate_folder_meta, "folder information", kMigrateFolderMetaDelay,
                        migrate_folder_meta)};
}

}  // namespace tolvane
