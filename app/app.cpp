/*
 * Gives threads one object through which to reach the shell and the shared state. Both sit behind
 * atomic pointers that stay null until start-up attaches them, and until then the accessors throw.
 * Events go through shell(), so they fail in the same way before the shell is attached.
 */
#include "app/app.h"

#include "base/diagnostics.h"
#include "base/error.h"

namespace tolvane {

App::App() {
    // The captured `this` outlives the callback: threads_ is destroyed before blocking_pool_, and
    // its destructor runs this stop.
    threads_.on_stop([this] { blocking_pool_.request_stop(); });
}

AppHandle App::create() { return AppHandle(new App()); }

platform::Shell& App::shell() const {
    platform::Shell* shell = shell_.load();
    if (!shell) throw Error("the application shell has not started");
    return *shell;
}

AppState& App::state() const {
    AppState* state = state_.load();
    if (!state) throw Error("the application state is not registered yet: Tolvane is still starting");
    return *state;
}

void App::manage(std::unique_ptr<AppState> state) {
    if (state_.load()) throw Error("the application state is registered already");
    // Ownership is settled before the pointer is published, so a thread that loads a non-null
    // state_ finds a finished state.
    owned_state_ = std::move(state);
    state_.store(owned_state_.get());
}

void App::emit_all(std::string_view event, const Json& payload) const { shell().emit_all(event, payload); }

void App::emit_to(std::string_view label, std::string_view event, const Json& payload) const {
    shell().emit_to(label, event, payload);
}

void emit_all_ignoring_failure(const App& app, std::string_view event, const Json& payload) {
    ignore_failure("sending an event", [&] { app.emit_all(event, payload); });
}

void emit_to_ignoring_failure(const App& app, std::string_view label, std::string_view event, const Json& payload) {
    ignore_failure("sending an event to one window", [&] { app.emit_to(label, event, payload); });
}

}  // namespace tolvane
