#pragma once
// The background work that start-up sets going: the full scan, and the
// threads of the subsystems (monitors, pollers, watchers, delayed jobs),
// each on a thread the application owns (App::threads) with its own copy of
// the application handle.
//
// A subsystem adds its thread to AppServices::background_jobs with the order
// below; the setup hook starts them in that order after the full scan.

#include <chrono>
#include <functional>
#include <string>

#include "app/app.h"

namespace tolvane {

// The numbers leave room for the jobs of subsystems still to come.
namespace job_order {
inline constexpr int monitor_roots = 3;
inline constexpr int poll_processes_and_reaper = 4;
inline constexpr int poll_protools_live = 5;
inline constexpr int watch_focus = 6;
inline constexpr int monitor_connections = 7;
inline constexpr int warm_media_cache = 8;
inline constexpr int migrate_folder_meta = 9;
}  // namespace job_order

// Delays of the one-time jobs, counted from the start of their thread.
inline constexpr std::chrono::seconds kWarmMediaCacheDelay{8};
inline constexpr std::chrono::seconds kMigrateFolderMetaDelay{12};

// A job that waits `delay`, then runs `body` once; stopped while it waits,
// it does nothing.
BackgroundJob delayed_job(int order, std::string name, std::chrono::milliseconds delay,
                          std::function<void(const AppHandle&)> body);

// Asks for a scan of every root, and returns at once.
void spawn_full_scan(const AppHandle& app);

// Starts every registered background job together with the start-up's own
// delayed jobs, in ascending order, each on a thread of its own; a job that
// throws ends with a diagnostics line.
void start_background_jobs(const AppHandle& app);

}  // namespace tolvane
