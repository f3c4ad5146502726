/*
 * LiveState is copied under its lock and the index is read afterwards from that copy, so database
 * work never holds up writers of the live status.
 */
#include "app/live/current_live_context.h"

namespace tolvane {

LiveContext current_live_context(AppState& state) {
    const LiveState live = state.live.with([](LiveState& current) { return current; });
    return with_pooled_connection(state, [&](Database& db) { return build_live_context(live, db); });
}

}  // namespace tolvane
