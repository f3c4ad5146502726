/*
 * Collects the registered jobs and the delayed ones, sorts them and gives each its own application
 * thread. The order fixes when threads are started, not when their work runs or ends, so a job
 * can't rely on a lower-numbered one being finished.
 */
#include "app/startup/background_jobs.h"

#include <algorithm>

#include "app/startup/delayed_jobs.h"
#include "base/diagnostics.h"
#include "base/stop_wait.h"

namespace tolvane {

BackgroundJob delayed_job(int order, std::string name, std::chrono::milliseconds delay,
                          std::function<void(const AppHandle&)> body) {
    return BackgroundJob{order, std::move(name),
                         [delay, body = std::move(body)](const AppHandle& app, std::stop_token stop) {
                             // A true answer means stop was requested during the delay, so the
                             // body is skipped.
                             if (wait_for_stop(stop, delay)) return;
                             body(app);
                         }};
}

void spawn_full_scan(const AppHandle& app) {
    report_failure("full scan", [&] { app->services().scan_all_roots(app); });
}

void start_background_jobs(const AppHandle& app) {
    // Works on a copy, so sorting and moving jobs out leave the registered list intact.
    std::vector<BackgroundJob> jobs = app->services().background_jobs;
    for (auto& job : startup_delayed_jobs()) jobs.push_back(std::move(job));
    // Stable, so jobs with equal numbers keep their registration order, with registered ones ahead
    // of the delayed ones.
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (auto& job : jobs) {
        app->threads().start([app, job = std::move(job)](std::stop_token stop) {
            report_failure(job.name, [&] { job.body(app, std::move(stop)); });
        });
    }
}

}  // namespace tolvane
