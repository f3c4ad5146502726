#pragma once
// A live action on a DAW reached through a direct link rather than the
// REAPER bridge or Pro Tools scripting: Ableton Live through its file
// bridge, Ardour, Audacity and Resolve through the links the connections
// monitor keeps. Never opens a link itself.

#include <chrono>
#include <string_view>

#include "app/app.h"
#include "core/live/action_args.h"
#include "core/live/action_route.h"

namespace tolvane {

inline constexpr std::chrono::seconds kAbletonActionTimeout{6};

// Blocks as long as the DAW takes to answer: run it on the blocking pool.
// Refusals and link failures are thrown as texts for the user.
ActionResult run_daw_action(const AppHandle& app, const DawTarget& target, std::string_view action,
                            const ActionArgs& args);

}  // namespace tolvane
