#pragma once
// The one way a writer changes LiveState: under the lock it writes its own
// fields on the current state and compares the result with the state before;
// after the lock is released the new state goes to every window as
// "live-changed", only when it differs.

#include <functional>

#include "app/app.h"
#include "core/model/live_state.h"

namespace tolvane {

// Returns whether the state changed (and was sent).
bool change_live_state(const App& app, const std::function<void(LiveState&)>& write);

}  // namespace tolvane
