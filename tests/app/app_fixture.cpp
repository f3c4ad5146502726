#include "tests/app/app_fixture.h"

#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "app/dispatch/dispatcher.h"
#include "app/exit/window_events.h"
#include "app/startup/background_jobs.h"
#include "app/startup/setup_app.h"
#include "app/subsystems.h"
#include "platform/folders.h"

namespace tolvane::testing {

platform::CommandAnswer call_command(const AppHandle& app, const std::string& name, platform::CommandPayload args) {
    auto promise = std::make_shared<std::promise<platform::CommandAnswer>>();
    auto answer = promise->get_future();
    platform::CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.window = "main";
    call.responder =
        platform::Responder(name, [promise](platform::CommandAnswer a) { promise->set_value(std::move(a)); });
    if (!dispatch_command(app, call)) {
        call.responder.reject(platform::command_not_found_text(name));
    }
    call = platform::CommandCall{};  // the dispatcher's copy of the call is the only one left
    if (answer.wait_for(kAnswerWait) != std::future_status::ready) {
        return platform::CommandAnswer::failure("(no answer in time)");
    }
    return answer.get();
}

AppFixture::AppFixture(bool run_setup) : shell_(std::make_unique<FakeShell>()), app_(App::create()) {
    ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
    install_subsystems(*app_);
    // The live-status poll reads the machine's process table, where any
    // program named like a DAW may come and go, and the
    // connections monitor rewrites what tests put into the live status:
    // tests that need either run it themselves.
    std::erase_if(app_->services().background_jobs, [](const BackgroundJob& job) {
        return job.order == job_order::poll_processes_and_reaper || job.order == job_order::monitor_connections;
    });
    app_->attach_shell(*shell_);
    shell_->on_run_event = [app = app_](platform::RunEvent& event) { handle_run_event(app, event); };
    if (!run_setup) return;
    setup_app(app_);
    // The start-up scan reports itself on a thread of its own; tests count
    // only the events that they cause.
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    auto scanned = [&] {
        for (const auto& e : shell_->events()) {
            if (e.event == "index-changed") return true;
        }
        return false;
    };
    while (!scanned() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    shell_->clear_events();
}

bool end_app(AppHandle& app) {
    app->threads().stop_and_join();
    const std::weak_ptr<App> left = app;
    app.reset();
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    while (!left.expired() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (left.expired()) return true;
    ADD_FAILURE() << "the application is still held " << kAnswerWait.count() << "s after its test";
    return false;
}

AppFixture::~AppFixture() {
    // Stopped first, so that a waiter released from an exit that went
    // ahead ends instead of asking again.
    app_->threads().request_stop();
    shell_->release_exits();
    app_->threads().stop_and_join();
    shell_->on_run_event = nullptr;  // it holds the application
    // Whatever still runs may reach the shell: kept then, as the process would.
    if (!end_app(app_)) static_cast<void>(shell_.release());
}

std::filesystem::path AppFixture::data_dir() const { return platform::data_dir(); }

}  // namespace tolvane::testing
