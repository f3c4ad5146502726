/*
 * The wait ends on the calling thread's stop token or on the application's exit token, whichever
 * comes first; the joined stop must outlive the bridge call that uses its token.
 */
#include "app/live/daw_bridge_call.h"

#include "base/stop_wait.h"

namespace tolvane {

BridgeResult daw_bridge_call(const AppState& state, const std::filesystem::path& bridge_dir, std::string_view action,
                             const BridgeArgs& args, std::chrono::milliseconds timeout,
                             std::string_view no_answer_text) {
    const EitherStop stop(current_stop_token(), state.exit_stop.get_token());
    return bridge_call(bridge_dir, action, args, timeout, no_answer_text, kBridgeResultPoll, stop.token());
}

}  // namespace tolvane
