#pragma once
// The live context as the pages get it: one copy of the live status read
// against the index on a pooled connection.

#include "app/app_state.h"
#include "core/live/live_context.h"

namespace tolvane {

// Never fails beyond the pool's failure to open a connection.
LiveContext current_live_context(AppState& state);

}  // namespace tolvane
