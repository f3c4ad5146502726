/*
 * Fills the service hooks with small forwarding lambdas and queues the focus watcher as a
 * background job; nothing is run here. The hooks get the state or the application handle with each
 * call, so they can be installed before either the shell or the state exists.
 */
#include "app/windows/assistant_install.h"

#include "app/startup/background_jobs.h"
#include "app/windows/assistant_behaviour.h"

namespace tolvane {

void install_assistant(App& app, FocusWatcherHooks hooks) {
    AppServices& services = app.services();
    services.assistant_shortcut = [](AppState& state) { return kept_assistant_shortcut(state); };
    services.apply_assistant_shortcut = [](const AppHandle& handle) {
        // The behaviour is read at each call, so the hook follows later changes.
        apply_assistant_shortcut(handle, assistant_behaviour(handle->state()));
    };
    services.on_assistant_shortcut = [](const AppHandle& handle, const platform::ShortcutEvent& event) {
        on_assistant_shortcut(handle, event);
    };
    services.background_jobs.push_back(
        BackgroundJob{job_order::watch_focus, "focus watcher",
                      [hooks = std::move(hooks)](const AppHandle& handle, std::stop_token stop) {
                          // The hooks stay in the job and are passed as const; the stop token is
                          // the job's own copy and moves on.
                          watch_focus(handle, hooks, std::move(stop));
                      }});
}

}  // namespace tolvane
