/*
 * Lets a subsystem register a looping job with its own stop hook. The job and the hook share one
 * LoopThreads through a shared_ptr, so it lives as long as either is kept, and the mutex covers
 * starting and stopping from different threads.
 */
#include "app/startup/loop_threads.h"

#include <memory>

#include "base/diagnostics.h"

namespace tolvane {

void LoopThreads::start(std::function<void(std::stop_token)> body) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(body));
}

// Only signals the threads; it doesn't wait for them to end.
void LoopThreads::request_stop() {
    std::lock_guard lock(mutex_);
    for (auto& thread : threads_) thread.request_stop();
}

void add_loop_job(App& app, int order, std::string name,
                  std::function<void(const AppHandle&, std::stop_token)> body) {
    auto threads = std::make_shared<LoopThreads>();
    AppServices& services = app.services();
    services.background_jobs.push_back(BackgroundJob{
        order, name, [threads, name, body = std::move(body)](const AppHandle& handle) {
            // Starting the loop returns at once, so the registered job itself ends while the loop
            // goes on.
            threads->start([handle, name, body](std::stop_token stop) {
                report_failure(name, [&] { body(handle, stop); });
            });
        }});
    services.stop_background.push_back([threads] { threads->request_stop(); });
}

}  // namespace tolvane
