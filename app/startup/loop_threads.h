#pragma once
// Loops that run for the life of the application (pollers, monitors), each
// on a std::jthread that the application owns: started with the background
// jobs, asked to stop when the application asks its background work to stop.

#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"

namespace tolvane {

// The threads of the loops; a thread is joined when this goes.
class LoopThreads {
public:
    void start(std::function<void(std::stop_token)> body);
    void request_stop();

private:
    std::mutex mutex_;
    std::vector<std::jthread> threads_;
};

// Adds a loop to the jobs start-up sets going, in `order` (see job_order).
// The body runs until its stop token is set; a failure that leaves it ends
// with a diagnostics line naming the loop.
void add_loop_job(App& app, int order, std::string name,
                  std::function<void(const AppHandle&, std::stop_token)> body);

}  // namespace tolvane
