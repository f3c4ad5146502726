#pragma once
// A request through a DAW's file bridge on behalf of the application: as
// bridge_call, and given up (kBridgeStoppedText) as soon as the program's
// exit begins, so that an exit never waits for a DAW busy with something
// else.

#include <chrono>
#include <filesystem>
#include <string_view>

#include "app/app_state.h"
#include "core/connect/bridge/bridge_call.h"

namespace tolvane {

BridgeResult daw_bridge_call(const AppState& state, const std::filesystem::path& bridge_dir, std::string_view action,
                             const BridgeArgs& args, std::chrono::milliseconds timeout,
                             std::string_view no_answer_text = kReaperNoAnswerText);

}  // namespace tolvane
