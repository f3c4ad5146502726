/*
 * The state before the write is compared with the state after it under one lock, and a changed
 * state is copied out so that the event is sent with the lock free.
 */
#include "app/live/live_changes.h"

#include "core/events.h"

namespace tolvane {

bool change_live_state(const App& app, const std::function<void(LiveState&)>& write) {
    std::optional<LiveState> after;
    app.state().live.with([&](LiveState& live) {
        const LiveState before = live;
        write(live);
        // Done before the comparison, so the state compared is the very one that is sent. A NaN
        // left in is unequal even to itself and could make an unchanged state look new.
        drop_non_finite_numbers(live);
        if (!same_live_state(before, live)) after = live;
    });
    if (!after) return false;
    emit_all_ignoring_failure(app, events::kLiveChanged, Json(*after));
    return true;
}

}  // namespace tolvane
