/*
 * Defines two one-time bodies and wraps them as delayed jobs. Both open their own index connection
 * on their own thread, so long reads don't occupy the shared one. The migration is guarded by a
 * stored marker, while the cache warming runs at each start.
 */
#include "app/startup/delayed_jobs.h"

#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "core/index/projects.h"
#include "core/index/settings.h"
#include "core/media/media_cache.h"
#include "core/scan/folder_meta.h"

namespace tolvane {

void migrate_folder_meta(const AppHandle& app) {
    std::optional<Database> db;
    try {
        db.emplace(open_index_db(app->state().db_path));
    } catch (...) {
        return;  // tried again at the next start
    }
    // Stays false if the marker can't be read, so the migration may run again over folders it has
    // already handled.
    bool done = false;
    ignore_failure("reading the migration marker (unreadable counts as absent)",
                   [&] { done = get_setting(*db, kSettingFolderMetaV1).has_value(); });
    if (done) return;
    std::vector<std::pair<std::string, ProjectMeta>> projects;
    ignore_failure("listing the projects to migrate", [&] { projects = load_projects(*db); });
    for (const auto& [folder, meta] : projects) write_folder_meta(folder, meta);
    // Stored after the loop: if the application ends partway through, the marker is still absent
    // and the next start goes over the folders again.
    ignore_failure("storing the migration marker (the migration runs again at the next start)",
                   [&] { put_setting(*db, kSettingFolderMetaV1, "1"); });
}

void warm_media_cache(const AppHandle& app) {
    AppState& state = app->state();
    ignore_failure("warming the media cache (the first media check reads the sessions then)", [&] {
        Database db = open_index_db(state.db_path);
        // The result is dropped because the point is what the call leaves in the shared
        // media_cache.
        static_cast<void>(all_session_media(state.media_cache, db));
    });
}

std::vector<BackgroundJob> startup_delayed_jobs() {
    return {delayed_job(job_order::warm_media_cache, "media cache", kWarmMediaCacheDelay, warm_media_cache),
            delayed_job(job_order::migrate_folder_meta, "folder information", kMigrateFolderMetaDelay,
                        migrate_folder_meta)};
}

}  // namespace tolvane
