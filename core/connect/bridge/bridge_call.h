#pragma once
// The application's side of a file bridge: a script inside a DAW (REAPER's
// Lua bridge, Ableton Live's control surface) and the application share one
// folder. The application drops a command file into its `commands`
// sub-folder; the script carries the command out and answers with a result
// file in `results`, named by the request's identifier.
//
//   commands/<id>.tmp   written first, then renamed to
//   commands/<id>.cmd   "action=<escaped>\n" then "<name>=<escaped>\n" per argument
//   results/<id>.json   {"id", "ok", "message", "path"?, "version"?, "files"?}

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/stop_wait.h"
#include "base/json_fwd.h"

namespace tolvane {

// The decoded result file of one request.
struct BridgeResult {
    std::string id;
    bool ok = false;
    std::string message;
    std::optional<std::string> path;
    std::optional<double> version;
    std::optional<std::string> files;  // full paths separated by LF
};

// {"id", "ok", "message", "path", "version", "files"}; a version that is not
// a finite number is written as null.
void to_json(Json& out, const BridgeResult& result);

// Argument names and values in the order the caller gives them.
using BridgeArgs = std::vector<std::pair<std::string, std::string>>;

// How often the result file is looked for.
inline constexpr std::chrono::milliseconds kBridgeResultPoll{80};

inline constexpr std::string_view kBridgeStoppedText = "Tolvane is shutting down";

inline constexpr std::string_view kReaperNoAnswerText =
    "REAPER did not answer. Is REAPER open with the Tolvane bridge running?";

// Backslashes doubled, CR dropped, LF as backslash-n: the result never holds
// a raw line break.
std::string escape_bridge_value(std::string_view text);

// The command file's text. Throws "bad argument name {}" for a name that is
// not made of ASCII letters, digits and "_".
std::string bridge_command_text(std::string_view action, const BridgeArgs& args);

// The result file's text as a result of request `id`; none when it does not
// decode (a key twice, a wrong type, a required key missing, text after the
// object) or answers another request.
std::optional<BridgeResult> decode_bridge_result(std::string_view text, std::string_view id);

// Creates `commands` and `results` in the bridge folder, with the folder and
// any missing parents, each new folder readable by the user alone. Throws
// Error with the file system's text.
void ensure_bridge_folders(const std::filesystem::path& bridge_dir);

// One request: writes the command file and waits for its result, looking
// every `poll` until `timeout` has passed. A result with ok false is an
// answer like any other. Without an answer in time the command file is
// withdrawn and the call fails with `no_answer_text`. Blocks the calling
// thread; run it on the blocking pool. A stop request on `stop` (by default
// the thread's, see base/stop_wait.h) withdraws the command file too and
// fails with kBridgeStoppedText at once.
BridgeResult bridge_call(const std::filesystem::path& bridge_dir, std::string_view action, const BridgeArgs& args,
                         std::chrono::milliseconds timeout, std::string_view no_answer_text = kReaperNoAnswerText,
                         std::chrono::milliseconds poll = kBridgeResultPoll,
                         const std::stop_token& stop = current_stop_token());

}  // namespace tolvane
