#pragma once
// Starting a project's backup: the command and the watcher's automatic
// backups both come here. Each backup runs on a thread the application
// owns; the project's entry in the running set and the busy count are held
// from the moment the backup is accepted until its thread ends, and are let
// go on every way out, so a backup can neither keep the program from
// quitting nor absorb later backups of the same project for ever.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"

namespace tolvane {

class BackupStarter {
public:
    BackupStarter() = default;
    // Waits for the backups still running.
    ~BackupStarter();
    BackupStarter(const BackupStarter&) = delete;
    BackupStarter& operator=(const BackupStarter&) = delete;

    // Looks the project up and starts its backup to `target`, or to every
    // configured target; returns as soon as the thread runs, or at once when
    // the project's backup runs already. Errors: the database's, "Project
    // not found", "Add a backup drive or folder in Settings first.", or the
    // system's refusal to start a thread (nothing is then left claimed).
    void start(const AppHandle& app, const std::string& project_id, const std::optional<std::string>& target);

    // Threads started and not yet known to have ended.
    std::size_t threads();

private:
    struct Run {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    // Joins the threads whose backup has ended. Mutex held.
    void reap_ended();

    std::mutex mutex_;
    std::vector<Run> runs_;
};

}  // namespace tolvane
