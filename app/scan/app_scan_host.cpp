#include "app/scan/app_scan_host.h"

#include "app/backup/start_backup.h"
#include "app/commands/test_commands.h"
#include "app/startup/background_jobs.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/stop_wait.h"
#include "core/backup/backup_targets.h"
#include "core/files/paths.h"
#include "core/inbox/inbox_folders.h"
#include "core/organize/candidates.h"
#include "core/journal/history.h"
#include "core/journal/save_snapshots.h"
#include "core/scan/scan_service.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

class AppScanHost final : public ScanHost {
public:
    explicit AppScanHost(AppHandle app) : app_(std::move(app)) {}

    fs::path index_path() const override { return state().db_path; }
    fs::path history_root() const override { return history_root_of(state().data_dir); }
    void emit(std::string_view event, const Json& payload) override {
        emit_all_ignoring_failure(*app(), event, payload);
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
    // The watcher asks as often as it likes: a running backup absorbs the
    // request, and a refusal (no targets, project gone) only means no backup.
    void start_backup(const std::string& project_id) override {
        ignore_failure("starting an automatic backup", [&] { tolvane::start_backup(app(), project_id); });
    }
    // What a new root brings to organize.
    std::size_t loose_sessions(Database& db, const std::string& scope) override {
        return plan_organize(db, scope, {}).size();
    }
    std::atomic<bool>& scan_cancel() override { return state().scan_cancel; }

    void restart_watcher() override { app()->services().restart_watcher(app()); }
    void spawn_root_scan(const fs::path& root, std::optional<std::string> kind) override {
        if (kind) {
            app()->services().spawn_root_scan(app(), Root{0, path_to_text(root), *kind});
        } else {
            app()->services().rescan_root(app(), root);
        }
    }
    void spawn_full_scan() override { app()->services().scan_all_roots(app()); }

    // Lets the application go once nothing uses this host any more.
    void release() { app_.reset(); }

private:
    const AppHandle& app() const {
        if (!app_) throw Error("Tolvane is closing");
        return app_;
    }
    AppState& state() const { return app()->state(); }
    AppHandle app_;
};

}  // namespace

std::shared_ptr<ScanHost> scan_host_of(const AppHandle& app) { return std::make_shared<AppScanHost>(app); }

void install_scan_services(App& app) {
    // The scan worker, the watcher with its builder, and the roots monitor
    // of the process. The application stops them when it ends.
    ScanServiceTiming timing;
    // End-to-end tests see the fallback rescans without waiting a minute.
    if (test_commands_enabled()) timing.unwatched_rescan_interval = std::chrono::seconds(1);
    auto host = std::make_shared<AppScanHost>(app.handle());
    auto service = std::make_shared<ScanService>(host, timing);
    AppServices& services = app.services();
    services.restart_watcher = [service](const AppHandle&) { service->request_watcher_rebuild(); };
    services.scan_all_roots = [service](const AppHandle&) { service->request_full_scan(); };
    services.spawn_root_scan = [service](const AppHandle&, const Root& root) {
        service->request_root_scan(fs::path(root.path), root.kind);
    };
    services.rescan_root = [service](const AppHandle&, const fs::path& root) {
        service->request_root_scan(root, std::nullopt);
    };
    services.background_jobs.push_back({job_order::monitor_roots, "roots monitor",
                                        [service](const AppHandle&, std::stop_token) { service->start_monitor(); }});
    app.threads().on_stop([service] { service->request_stop(); });
    // The application holds the service, and the service's host holds the
    // application: once the application stops, its threads wait for the
    // service's to end, and the host lets the application go.
    app.threads().start([service, host](std::stop_token stop) {
        while (!wait_for_stop(stop, std::chrono::hours(24))) {
        }
        service->stop_and_join();
        host->release();
    });
}

}  // namespace tolvane
