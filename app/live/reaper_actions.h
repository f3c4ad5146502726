#pragma once
// One action in the project open in REAPER, through the file bridge: the
// body of reaper_action, and the REAPER route of the live actions. After a
// new version it files the user's note on the new file and indexes it.

#include <chrono>
#include <string_view>

#include "app/app.h"
#include "core/connect/bridge/bridge_call.h"

namespace tolvane {

inline constexpr std::chrono::seconds kReaperActionTimeout{8};
inline constexpr std::string_view kReaperNotConnectedText =
    "REAPER isn't connected. Open REAPER, and install the bridge from Settings if you haven't.";

// The actions the bridge takes from the pages, in the order they are tried.
inline constexpr std::string_view kReaperActions[] = {"save_version", "insert_media", "add_marker",
                                                      "save",         "open_project", "ping"};

// Fails with "Unknown REAPER action {}" before anything else, and with the
// not-connected text while the bridge does not report; otherwise answers
// REAPER's reply as it came (ok or not) or the bridge call's failure.
// Blocks for up to `timeout`: run it on the blocking pool.
BridgeResult run_reaper_action(const AppHandle& app, std::string_view action, const BridgeArgs& args,
                               std::chrono::milliseconds timeout = kReaperActionTimeout);

}  // namespace tolvane
