/*
 * Takes the application from a bare shell to a working state in one pass. The private data folder
 * and the index come first, then the repairs that need only the open database, then the AppState
 * that takes over paths and database, and last the work that reads that state. What the
 * application cannot run without throws out of setup_app; the optional steps are wrapped, so that
 * their failure does not stop start-up.
 */
#include "app/startup/setup_app.h"

#include <filesystem>

#include "app/startup/background_jobs.h"
#include "app/startup/journal_recovery.h"
#include "app/app_state.h"
#include "base/diagnostics.h"
#include "core/connect/bridge/bridge_call.h"
#include "core/deliver/lame_library.h"
#include "core/index/roots.h"
#include "core/index/settings.h"
#include "platform/folders.h"
#include "platform/private_files.h"

namespace tolvane {

namespace {

namespace fs = std::filesystem;

void create_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // A folder that is already there gives no error code, so a second launch passes.
    if (ec) throw Error::system(ec).context("creating " + folder.string());
}

std::string read_protools_address(Database& db) {
    std::optional<std::string> stored;  // an empty text included
    ignore_failure("reading the Pro Tools address", [&] { stored = get_setting(db, kSettingProtoolsAddress); });
    return stored.value_or(std::string(kDefaultProtoolsAddress));
}

void register_encoder_folders(const AppHandle& app) {
    std::optional<fs::path> resources;
    ignore_failure("finding the resource folder", [&] { resources = app->shell().resource_dir(); });
    if (!resources) return;
    LameLibrary& lame = app->state().lame;
    lame.add_search_dir(*resources / "lame");
    lame.add_search_dir(*resources);
    // The parent of a root folder is the root itself, hence the comparison. With resources at
    // /a/Resources the third folder searched is /a/Frameworks.
    if (resources->has_parent_path() && resources->parent_path() != *resources) {
        lame.add_search_dir(resources->parent_path() / "Frameworks");
    }
}

// The data folder and the index are the user's alone; those an older build
// left readable by everyone are closed too.
void create_private_data(const fs::path& data_dir, const fs::path& db_path) {
    // Failing to create stops start-up, while failing to narrow the rights of what exists is only
    // reported.
    with_context("creating " + data_dir.string(), [&] { platform::create_private_folders(data_dir); });
    report_failure("closing the data folder to other users", [&] { platform::keep_private(data_dir); });
    with_context("creating " + db_path.string(), [&] { platform::create_private_file(db_path); });
    report_failure("closing the index to other users", [&] { platform::keep_private(db_path); });
}

}  // namespace

void setup_app(const AppHandle& app) {
    const fs::path data_dir = platform::data_dir();
    AppPaths paths = AppPaths::in(data_dir);
    create_private_data(data_dir, paths.db_path);
    create_folder(paths.templates_dir);
    // The bridge works without them until REAPER writes its first request.
    ignore_failure("making the REAPER bridge folders", [&] { ensure_bridge_folders(paths.reaper_bridge_dir); });
    Database db = open_index_db(paths.db_path);
    // Runs while db is still local to this function, before the watcher, the scan and the
    // background jobs start.
    recover_interrupted_journal_batches(db, data_dir);
    // Older builds stored each spelling of a folder as a root of its own.
    report_failure("bringing the roots to one spelling", [&] { normalize_stored_roots(db); });
    std::string protools_address = read_protools_address(db);

    // Paths and database move into the state here, so later steps reach them through app->state()
    // and not through the locals.
    app->manage(std::make_unique<AppState>(std::move(paths), std::move(db), std::move(protools_address)));

    register_encoder_folders(app);
    report_failure("starting the watcher", [&] { app->services().restart_watcher(app); });
    spawn_full_scan(app);
    start_background_jobs(app);
    report_failure("assistant shortcut", [&] { app->services().apply_assistant_shortcut(app); });
}

}  // namespace tolvane
