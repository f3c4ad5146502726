#pragma once
// The assistant's actions on the session the user works on (save, new
// version with a note, marker, media on a new track, ping), sent to REAPER,
// Pro Tools or a linked DAW as the live status says (see action_route.h).

#include <string_view>

#include "app/app.h"
#include "core/live/action_args.h"
#include "core/live/action_route.h"

namespace tolvane {

// Blocks until the DAW answers: run it on the blocking pool. After a new
// version made through Pro Tools or a link, the note is filed on it and it
// is indexed (REAPER's route does that itself).
ActionResult run_live_action(const AppHandle& app, std::string_view action, const ActionArgs& args);

}  // namespace tolvane
