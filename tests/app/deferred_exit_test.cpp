// Window events and the deferred exit, against a shell that records.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/exit/window_events.h"
#include "base/error.h"
#include "core/connect/bridge/bridge_call.h"
#include "tests/app/app_fixture.h"

namespace tolvane {
namespace {

using platform::RunEvent;
using platform::WindowEvent;

WindowEvent close_request() {
    WindowEvent e;
    e.kind = WindowEvent::Kind::close_requested;
    return e;
}

RunEvent exit_request() {
    RunEvent e;
    e.kind = RunEvent::Kind::exit_requested;
    e.exit_code = 0;
    return e;
}

constexpr auto kDeferredLongEnough = std::chrono::seconds(5);
// How long a bridge call waits for its answer here: far longer than the test
// waits, so a call still waiting at the end has missed the stop.
constexpr auto kRenderWait = std::chrono::seconds(60);

class DeferredExit : public ::testing::Test {
protected:
    testing::AppFixture fx;
    testing::FakeShell& shell = fx.shell();
    const AppHandle& app = fx.app();

    void close(const std::string& label) {
        auto event = close_request();
        handle_window_event(app, *shell.window(label), event);
        EXPECT_TRUE(event.close_prevented);
    }
};

TEST_F(DeferredExit, ClosingTheAssistantOnlyHidesIt) {
    shell.window("assistant")->show();
    close("assistant");
    EXPECT_FALSE(shell.window_visible("assistant"));
    EXPECT_TRUE(shell.window_visible("main"));
    EXPECT_TRUE(shell.events().empty());
    EXPECT_FALSE(fx.state().exit_requested);
    EXPECT_EQ(shell.exit_requests(), 0);
}

TEST_F(DeferredExit, ClosingMainWithNothingBusyHidesAllAndEnds) {
    close("main");
    EXPECT_FALSE(shell.window_visible("main"));
    EXPECT_FALSE(shell.window_visible("assistant"));
    EXPECT_EQ(shell.wait_for_exit(kDeferredLongEnough), 0);
}

TEST_F(DeferredExit, ClosingMainWhileBusyWaitsForTheWork) {
    auto work = std::make_unique<BusyGuard>(fx.state());
    close("main");
    close("main");  // the second close is only vetoed
    EXPECT_FALSE(shell.window_visible("main"));
    std::this_thread::sleep_for(3 * kExitWaitStep);
    EXPECT_EQ(shell.exit_code(), std::nullopt);
    const auto released = std::chrono::steady_clock::now();
    work.reset();
    EXPECT_EQ(shell.wait_for_exit(kDeferredLongEnough), 0);
    // One step of the waiter, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - released, 10 * kExitWaitStep);
    EXPECT_EQ(shell.exit_requests(), 1);  // one waiter, one request
}

TEST_F(DeferredExit, AnExitWithNothingBusyGoesAheadWithoutHiding) {
    auto event = exit_request();
    handle_run_event(app, event);
    EXPECT_FALSE(event.exit_prevented);
    EXPECT_FALSE(fx.state().exit_requested);
    EXPECT_TRUE(shell.window_visible("main"));
}

// A bridge request may wait hours for REAPER's render; an exit that goes
// ahead ends it at once, and the request is withdrawn, not left for REAPER
// to carry out later.
TEST_F(DeferredExit, AnExitThatGoesAheadStopsABridgeCallOnTheBlockingPool) {
    const std::filesystem::path bridge = fx.state().reaper_bridge_dir;
    auto said = std::make_shared<std::promise<std::string>>();
    auto answer = said->get_future();
    app->blocking_pool().spawn([bridge, said] {
        try {
            bridge_call(bridge, "render", {}, kRenderWait);
            said->set_value("answered");
        } catch (const Error& e) {
            said->set_value(e.text());
        }
    });
    const auto until = std::chrono::steady_clock::now() + kDeferredLongEnough;
    while (!std::filesystem::exists(bridge / "commands") || std::filesystem::is_empty(bridge / "commands")) {
        ASSERT_LT(std::chrono::steady_clock::now(), until) << "the request was never written";
        std::this_thread::yield();
    }
    auto event = exit_request();
    handle_run_event(app, event);
    EXPECT_FALSE(event.exit_prevented);
    ASSERT_EQ(answer.wait_for(kDeferredLongEnough), std::future_status::ready);
    EXPECT_EQ(answer.get(), "Tolvane is shutting down");
    EXPECT_TRUE(std::filesystem::is_empty(bridge / "commands"));
}

TEST_F(DeferredExit, AnExitWhileBusyIsVetoedAndDeferred) {
    auto work = std::make_unique<BusyGuard>(fx.state());
    auto event = exit_request();
    handle_run_event(app, event);
    EXPECT_TRUE(event.exit_prevented);
    EXPECT_TRUE(fx.state().exit_requested);
    EXPECT_FALSE(shell.window_visible("main"));
    work.reset();
    EXPECT_EQ(shell.wait_for_exit(kDeferredLongEnough), 0);
}

TEST_F(DeferredExit, WorkThatBeginsAfterTheWaitersLookIsWaitedForToo) {
    // The waiter's own request meets a backup that started just before it:
    // vetoed, and the waiter must not give up.
    std::atomic<int> seen{0};
    std::unique_ptr<BusyGuard> late;
    shell.on_run_event = [&](RunEvent& event) {
        if (seen++ == 0) late = std::make_unique<BusyGuard>(fx.state());
        handle_run_event(app, event);
    };
    close("main");
    std::this_thread::sleep_for(3 * kExitWaitStep);
    EXPECT_EQ(shell.exit_code(), std::nullopt);  // vetoed while the late work runs
    EXPECT_GE(shell.exit_requests(), 1);
    late.reset();
    EXPECT_EQ(shell.wait_for_exit(kDeferredLongEnough), 0);
}

TEST_F(DeferredExit, HidingFailuresDoNotStopTheExit) {
    auto* assistant = dynamic_cast<testing::FakeWindow*>(shell.window("assistant").get());
    assistant->refuse_hide = true;
    shell.window("main");
    close("main");
    EXPECT_FALSE(shell.window_visible("main"));
    EXPECT_EQ(shell.wait_for_exit(kDeferredLongEnough), 0);
}

TEST_F(DeferredExit, MainGainingFocusPutsTheAssistantAway) {
    shell.window("assistant")->show();
    WindowEvent focus;
    focus.kind = WindowEvent::Kind::focus_changed;
    focus.focused = true;
    handle_window_event(app, *shell.window("main"), focus);
    EXPECT_FALSE(shell.window_visible("assistant"));
    auto events = shell.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].window, "assistant");
    EXPECT_EQ(events[0].event, "assistant-visible");
    EXPECT_EQ(events[0].payload, false);

    // Focusing the assistant itself, or losing focus, does nothing.
    shell.window("assistant")->show();
    handle_window_event(app, *shell.window("assistant"), focus);
    focus.focused = false;
    handle_window_event(app, *shell.window("main"), focus);
    EXPECT_TRUE(shell.window_visible("assistant"));
}

}  // namespace
}  // namespace tolvane
