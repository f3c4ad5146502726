#include "app/backup/start_backup.h"

#include <filesystem>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/backup/backup_run.h"
#include "core/backup/backup_targets.h"
#include "core/events.h"
#include "core/index/projects.h"

namespace tolvane {

namespace {

// The project's entry in the running set, taken out again when this goes.
class RunningClaim {
public:
    // None when the project's backup runs already.
    static std::unique_ptr<RunningClaim> take(AppState& state, const std::string& project_id) {
        const bool added = state.backups_running.with(
            [&](std::set<std::string>& running) { return running.insert(project_id).second; });
        if (!added) return nullptr;
        return std::unique_ptr<RunningClaim>(new RunningClaim(state, project_id));
    }
    ~RunningClaim() {
        state_.backups_running.with([&](std::set<std::string>& running) { running.erase(project_id_); });
    }
    RunningClaim(const RunningClaim&) = delete;
    RunningClaim& operator=(const RunningClaim&) = delete;

private:
    RunningClaim(AppState& state, std::string project_id) : state_(state), project_id_(std::move(project_id)) {}
    AppState& state_;
    std::string project_id_;
};

}  // namespace

void start_backup(const AppHandle& app, const std::string& project_id, const std::optional<std::string>& target) {
    AppState& state = app->state();
    const auto project = state.db.with([&](Database& db) { return project_by_id(db, project_id); });
    if (!project) throw Error("Project not found");
    std::vector<std::string> targets;
    if (target) {
        targets.push_back(*target);
    } else {
        targets = state.db.with([](Database& db) { return backup_targets_setting(db); });
    }
    if (targets.empty()) throw Error("Add a backup drive or folder in Settings first.");

    std::shared_ptr<RunningClaim> claim = RunningClaim::take(state, project_id);
    if (!claim) return;
    // Raised before the thread exists, so the program cannot quit between
    // the answer and the first copied file.
    auto busy = std::make_shared<BusyGuard>(state);
    BackupJob job{project_id, std::filesystem::path(project->first), project->second, std::move(targets),
                  state.db_path};

    // Should the thread not start, the body with its claim and busy count
    // is dropped and both are let go. A backup runs to its end even when
    // the application stops: the exit waits for the busy count anyway.
    auto body = [app, job = std::move(job), claim = std::move(claim), busy = std::move(busy)](std::stop_token) mutable {
        report_failure(fmt::format("backing up {}", job.project_id), [&] {
            run_backup(job, [&](const BackupProgress& progress) {
                emit_all_ignoring_failure(*app, events::kBackupProgress, Json(progress));
            });
        });
        claim.reset();
        emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
        busy.reset();
    };
    app->threads().start(std::move(body));
}

}  // namespace tolvane
