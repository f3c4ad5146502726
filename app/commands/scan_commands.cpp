#include "app/commands/scan_commands.h"

#include <memory>

#include "app/commands/shell_commands.h"
#include "app/commands/test_commands.h"
#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "core/files/paths.h"
#include "core/journal/history.h"
#include "core/journal/save_snapshots.h"
#include "core/scan/discover.h"
#include "core/scan/project_folders.h"
#include "core/scan/scan_runs.h"
#include "core/scan/scan_service.h"
#include "core/scan/watch_settings.h"
#include "core/scan/watcher.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The running application as scanning and watching see it.
class AppScanHost final : public ScanHost {
public:
    explicit AppScanHost(AppHandle app) : app_(std::move(app)) {}

    fs::path index_path() const override { return state().db_path; }
    fs::path history_root() const override { return history_root_of(state().data_dir); }
    void emit(std::string_view event, const Json& payload) override {
        emit_all_ignoring_failure(*app_, event, payload);
    }
    void with_shared_db(const std::function<void(Database&)>& body) override { state().db.with(body); }

    std::vector<fs::path> inbox_folders() override {
        return state().db.with([](Database& db) { return inbox_folders_setting(db); });
    }
    bool has_backup_targets() override {
        return !state().db.with([](Database& db) { return backup_targets_setting(db); }).empty();
    }
    void queue_backup(const std::string& project_id) override {
        state().backup_queue.with([&](BackupQueue& queue) { note_project_change(queue, project_id); });
    }
    std::vector<std::string> take_due_backups() override {
        return state().backup_queue.with([](BackupQueue& queue) { return tolvane::take_due_backups(queue); });
    }
    void start_backup(const std::string& project_id) override {
        // An automatic backup that cannot start is tried at the next save.
        ignore_failure("starting an automatic backup", [&] { app_->services().start_backup(app_, project_id); });
    }
    std::size_t loose_sessions(Database& db, const std::string& scope) override {
        return app_->services().count_organize_candidates(db, scope);
    }
    std::atomic<bool>& scan_cancel() override { return state().scan_cancel; }

    void restart_watcher() override { app_->services().restart_watcher(app_); }
    void spawn_root_scan(const fs::path& root, std::optional<std::string> kind) override {
        if (kind) {
            app_->services().spawn_root_scan(app_, Root{0, path_to_text(root), *kind});
        } else {
            app_->services().rescan_root(app_, root);
        }
    }
    void spawn_full_scan() override { app_->services().scan_all_roots(app_); }

private:
    AppState& state() const { return app_->state(); }
    AppHandle app_;
};

std::shared_ptr<AppScanHost> host_of(const AppHandle& app) { return std::make_shared<AppScanHost>(app); }

Json rescan(const AppHandle& app, const CommandArgs&) {
    spawn_full_scan(app);
    return nullptr;
}

Json remove_root_command(const AppHandle& app, const CommandArgs& args) {
    const std::int64_t id = args.integer("id");
    AppScanHost host(app);
    remove_root(host, id);
    return nullptr;
}

Json discover_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> paths = args.text_list("paths");
    for (const auto& path : paths) require_full_folder_path(path);
    AppScanHost host(app);
    // End-to-end tests see progress from the first report on, whatever the
    // speed of the machine; people get it at a readable pace.
    const auto interval = test_commands_enabled() ? std::chrono::milliseconds(0) : kDiscoverProgressInterval;
    return discover(host, paths, interval);
}

Json cancel_scan(const AppHandle& app, const CommandArgs&) {
    app->state().scan_cancel.store(true);
    return nullptr;
}

Json scan_locations_command(const AppHandle& app, const CommandArgs&) {
    std::vector<Root> roots;
    ignore_failure("reading the roots (every location counts as new then)",
                   [&] { roots = app->state().db.with([](Database& db) { return load_roots(db); }); });
    Json answer = Json::array();
    for (const auto& location : scan_locations(roots)) answer.push_back(suggested_location_to_json(location));
    return answer;
}

Json project_folders_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("projectId");
    std::vector<std::string> folders;
    {
        PooledConnection db = take_pooled_connection(app->state());
        folders = project_folders(*db, id);
    }
    Json answer = Json::array();
    for (auto& folder : folders) answer.push_back(std::move(folder));
    return answer;
}

}  // namespace

void install_scanning(App& app) {
    // The scan worker, the watcher with its builder, and the roots monitor
    // of the process. They live as long as the application, which lives as
    // long as the process; they stop when it ends.
    ScanServiceTiming timing;
    // End-to-end tests see the fallback rescans without waiting a minute.
    if (test_commands_enabled()) timing.unwatched_rescan_interval = std::chrono::seconds(1);
    auto service = std::make_shared<ScanService>(host_of(app.handle()), timing);
    AppServices& services = app.services();
    services.restart_watcher = [service](const AppHandle&) { service->request_watcher_rebuild(); };
    services.scan_all_roots = [service](const AppHandle&) { service->request_full_scan(); };
    services.spawn_root_scan = [service](const AppHandle&, const Root& root) {
        service->request_root_scan(fs::path(root.path), root.kind);
    };
    services.rescan_root = [service](const AppHandle&, const fs::path& root) {
        service->request_root_scan(root, std::nullopt);
    };
    services.background_jobs.push_back(
        {job_order::monitor_roots, "roots monitor", [service](const AppHandle&) { service->start_monitor(); }});
    services.stop_background.push_back([service] { service->request_stop(); });

    CommandTable& table = app.commands();
    table.add("rescan", rescan);
    table.add("remove_root", remove_root_command);
    table.add("discover", discover_command);
    table.add("cancel_scan", cancel_scan);
    table.add("scan_locations", scan_locations_command);
    table.add("project_folders", project_folders_command);
}

}  // namespace tolvane
