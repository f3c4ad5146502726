#pragma once
// A running application inside the test process: a fresh data folder (via
// XDG_DATA_HOME), the setup hook run against a FakeShell, and a way to call
// commands as the shell would. Its background jobs run, except the
// live-status poll.

#include <chrono>
#include <memory>
#include <string>

#include "app/app.h"
#include "tests/app/fake_shell.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane::testing {

inline constexpr std::chrono::seconds kAnswerWait{10};

// Calls `name` through the dispatcher and waits for its one answer. A name
// the dispatcher does not take is answered as the shell would.
platform::CommandAnswer call_command(const AppHandle& app, const std::string& name,
                                     platform::CommandPayload args = Json::object());

// Ends an application a test made: stops and joins its threads, drops the
// handle and waits until the last other one (a command still at work) is
// gone. False, with a test failure, when the application outlives the wait.
bool end_app(AppHandle& app);

class AppFixture {
public:
    // `run_setup` false leaves the application before its setup hook.
    explicit AppFixture(bool run_setup = true);
    ~AppFixture();
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    const TempDir& home() const { return home_; }
    std::filesystem::path data_dir() const;
    FakeShell& shell() { return *shell_; }
    const AppHandle& app() const { return app_; }
    AppState& state() const { return app_->state(); }

    platform::CommandAnswer call(const std::string& name, platform::CommandPayload args = Json::object()) {
        return call_command(app_, name, std::move(args));
    }

private:
    TempDir home_{"app"};
    std::unique_ptr<FakeShell> shell_;
    AppHandle app_;
};

}  // namespace tolvane::testing
