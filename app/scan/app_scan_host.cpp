#include "app/scan/app_scan_host.h"

#include "app/startup/background_jobs.h"
#include "core/journal/history.h"
#include "core/journal/save_snapshots.h"
#include "core/scan/scan_runs.h"
#include "core/scan/watch_settings.h"
#include "core/scan/watcher.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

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
    // Backups and organize candidates arrive with library maintenance;
    // until then there is nothing to start and nothing counts as loose.
    void start_backup(const std::string&) override {}
    std::size_t loose_sessions(Database&, const std::string&) override { return 0; }
    std::atomic<bool>& scan_cancel() override { return state().scan_cancel; }

    void restart_watcher() override { app_->services().restart_watcher(app_); }
    void spawn_root_scan(const fs::path& root, std::optional<std::string> kind) override {
        tolvane::spawn_root_scan(std::make_shared<AppScanHost>(app_), root, std::move(kind));
    }
    void spawn_full_scan() override { tolvane::spawn_full_scan(app_); }

private:
    AppState& state() const { return app_->state(); }
    AppHandle app_;
};

}  // namespace

std::shared_ptr<ScanHost> scan_host_of(const AppHandle& app) { return std::make_shared<AppScanHost>(app); }

void install_scan_services(App& app) {
    // The one watcher of the process; each rebuild replaces it.
    auto slot = std::make_shared<WatcherSlot>();
    AppServices& services = app.services();
    services.restart_watcher = [slot](const AppHandle& handle) { restart_watcher(scan_host_of(handle), *slot); };
    services.scan_all_roots = [](const AppHandle& handle) { scan_all_roots(*scan_host_of(handle)); };
    services.spawn_root_scan = [](const AppHandle& handle, const Root& root) {
        spawn_root_scan(scan_host_of(handle), fs::path(root.path), root.kind);
    };
    // The monitor's loop does not take a stop token yet: it runs for the
    // life of the process.
    services.background_jobs.push_back(
        {job_order::monitor_roots, "roots monitor",
         [](const AppHandle& handle, std::stop_token) { monitor_roots(scan_host_of(handle)); }});
}

}  // namespace tolvane
