#pragma once
// The application handle: what every command, window handler and background
// thread holds to reach the shell, the shared state, the command table and
// the services that subsystems plug in. Threads keep their own copy of the
// handle (a shared pointer), so the application outlives all of them.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/app_threads.h"
#include "app/dispatch/blocking_pool.h"
#include "app/dispatch/command_table.h"
#include "base/error.h"
#include "base/json_fwd.h"
#include "core/deliver/reaper_render.h"
#include "core/index/roots.h"
#include "platform/shell.h"

namespace tolvane {

class App;
using AppHandle = std::shared_ptr<App>;

// Work that the setup hook starts on a thread of its own, once, after the
// full scan. Jobs start in ascending `order`; a long-lived job ends when its
// stop token is stopped.
struct BackgroundJob {
    int order = 0;
    std::string name;
    std::function<void(const AppHandle&, std::stop_token)> body;
};

// Where subsystems plug into start-up and each other's commands. Each hook
// does nothing until the subsystem that owns it installs its own. A hook is
// added with the subsystem that installs it, never ahead of it.
struct AppServices {
    // Asks for the file-system watcher to be rebuilt over the roots and inbox
    // folders; returns at once (the rebuild runs on a thread of its own).
    std::function<void(const AppHandle&)> restart_watcher = [](const AppHandle&) {};
    // Asks for a scan of every root; returns at once (scans run one at a
    // time on a thread of their own, and a rescan asked for while one waits
    // joins it).
    std::function<void(const AppHandle&)> scan_all_roots = [](const AppHandle&) {};
    // Asks for the scan of one root, with its kind (the "root-scanned"
    // report); returns at once.
    std::function<void(const AppHandle&, const Root&)> spawn_root_scan = [](const AppHandle&, const Root&) {};
    // Asks for the scan of one root without the report (a root back online).
    std::function<void(const AppHandle&, const std::filesystem::path&)> rescan_root =
        [](const AppHandle&, const std::filesystem::path&) {};
    // The assistant shortcut in force (setting "assistant.shortcut").
    std::function<std::string(AppState&)> assistant_shortcut;
    // Registers the assistant shortcut, or hides the assistant, for the
    // stored behaviour; called once at the end of start-up.
    std::function<void(const AppHandle&)> apply_assistant_shortcut = [](const AppHandle&) {};
    // The global shortcut was pressed or released.
    std::function<void(const AppHandle&, const platform::ShortcutEvent&)> on_assistant_shortcut =
        [](const AppHandle&, const platform::ShortcutEvent&) {};
    // Sends a render request to REAPER's bridge in `bridge_dir` and waits
    // for the answer (up to kReaperRenderTimeout). Without the bridge REAPER
    // cannot be asked.
    ReaperRender reaper_render = [](const std::filesystem::path&, const ReaperRenderArgs&) -> ReaperRenderReply {
        throw Error("REAPER did not answer. Is REAPER open with the Tolvane bridge running?");
    };
    // The keys of the DAWs that run now, as the live status lists them.
    std::function<std::vector<std::string>(const AppHandle&)> running_daws = [](const AppHandle&) {
        return std::vector<std::string>{};
    };
    // Started by the setup hook, in order (see BackgroundJob).
    std::vector<BackgroundJob> background_jobs;
};

class App : public std::enable_shared_from_this<App> {
public:
    static AppHandle create();

    // The shell, once the host has started; Error before. Attached on the
    // event-loop thread and read on any.
    platform::Shell& shell() const;
    void attach_shell(platform::Shell& shell) { shell_.store(&shell); }
    bool has_shell() const { return shell_.load() != nullptr; }

    // The shared state, once the setup hook has handed it over; until then
    // Error with the text that says the state is not registered.
    AppState& state() const;
    AppState* try_state() const { return state_.load(); }
    // Hands the state over; once per process.
    void manage(std::unique_ptr<AppState> state);

    CommandTable& commands() { return commands_; }
    const CommandTable& commands() const { return commands_; }
    AppServices& services() { return services_; }
    BlockingPool& blocking_pool() { return blocking_pool_; }
    // One thread that runs the synchronous commands kept off the event loop,
    // one after another in the order they came.
    BlockingPool& command_lane() { return command_lane_; }
    // The long-lived threads; stopping them is the application's to do.
    AppThreads& threads() { return threads_; }
    std::uint64_t next_task_id() { return ++task_ids_; }

    AppHandle handle() { return shared_from_this(); }

    // Events to every window, or to one window by label. Throw Error when
    // the shell cannot send them; callers that ignore failures catch.
    void emit_all(std::string_view event, const Json& payload) const;
    void emit_to(std::string_view label, std::string_view event, const Json& payload) const;

private:
    // Stopping the application's threads asks the pool's jobs to stop too.
    App();

    std::atomic<platform::Shell*> shell_{nullptr};
    std::unique_ptr<AppState> owned_state_;
    std::atomic<AppState*> state_{nullptr};
    CommandTable commands_;
    AppServices services_;
    BlockingPool blocking_pool_;
    BlockingPool command_lane_{1, kBlockingPoolIdleTime, 0};
    std::atomic<std::uint64_t> task_ids_{0};
    // Last, so the threads end before anything they use goes.
    AppThreads threads_;
};

// Emits and drops any failure to send: for events whose loss only means a
// view refreshes later.
void emit_all_ignoring_failure(const App& app, std::string_view event, const Json& payload);
void emit_to_ignoring_failure(const App& app, std::string_view label, std::string_view event, const Json& payload);

}  // namespace tolvane
