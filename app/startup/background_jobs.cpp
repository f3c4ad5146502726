#include "app/startup/background_jobs.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/startup/delayed_jobs.h"

namespace tolvane {

namespace {

void run_guarded(const AppHandle& app, const std::string& name, const std::function<void(const AppHandle&)>& body) {
    try {
        body(app);
    } catch (...) {
        std::fprintf(stderr, "tolvane: %s: %s\n", name.c_str(), current_error().text().c_str());
    }
}

}  // namespace

BackgroundJob delayed_job(int order, std::string name, std::chrono::milliseconds delay,
                          std::function<void(const AppHandle&)> body) {
    return BackgroundJob{order, std::move(name), [delay, body = std::move(body)](const AppHandle& app) {
                             std::this_thread::sleep_for(delay);
                             body(app);
                         }};
}

void spawn_full_scan(const AppHandle& app) { run_guarded(app, "full scan", app->services().scan_all_roots); }

void start_background_jobs(const AppHandle& app) {
    std::vector<BackgroundJob> jobs = app->services().background_jobs;
    for (auto& job : startup_delayed_jobs()) jobs.push_back(std::move(job));
    std::stable_sort(jobs.begin(), jobs.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
    for (auto& job : jobs) {
        std::thread([app, job = std::move(job)] { run_guarded(app, job.name, job.body); }).detach();
    }
}

}  // namespace tolvane
