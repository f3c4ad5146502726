#include "app/startup/delayed_jobs.h"

#include "app/startup/background_jobs.h"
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
    try {
        if (get_setting(*db, kSettingFolderMetaV1)) return;
    } catch (...) {
        // An unreadable marker counts as absent.
    }
    std::vector<std::pair<std::string, ProjectMeta>> projects;
    try {
        projects = load_projects(*db);
    } catch (...) {
    }
    for (const auto& [folder, meta] : projects) write_folder_meta(folder, meta);
    try {
        put_setting(*db, kSettingFolderMetaV1, "1");
    } catch (...) {
        // The migration runs again at the next start.
    }
}

std::vector<BackgroundJob> startup_delayed_jobs() {
    return {delayed_job(job_order::migrate_folder_meta, "folder information", kMigrateFolderMetaDelay,
                        migrate_folder_meta)};
}

}  // namespace tolvane
