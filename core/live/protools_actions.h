#pragma once
// The live actions carried out in Pro Tools through its scripting service:
// save, save a new numbered version beside the session, add a memory
// location at the selection, import a file to a new track, and ping. The
// caller holds the client's lock for the whole call.

#include <string_view>

#include "core/connect/ptsl/ptsl_client.h"
#include "core/live/action_args.h"
#include "core/live/action_route.h"
#include "core/model/live_state.h"

namespace tolvane {

// `session` is the session Pro Tools had open when the route was chosen.
// Fails with "Unknown action {}" (nothing sent), "No session folder", the
// system's text when the session's folder cannot be listed, or the
// scripting client's failures.
ActionResult run_protools_action(ptsl::PtslClient& client, const ProToolsSession& session, std::string_view action,
                                 const ActionArgs& args);

}  // namespace tolvane
