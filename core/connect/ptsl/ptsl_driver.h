#pragma once
// The one way to run a Pro Tools command: register when the client has no
// session id yet, send the command, read the reply's status and follow a task
// that Pro Tools reports as still running until it ends.

#include <cstdint>
#include <string_view>

#include "core/connect/ptsl/ptsl_client.h"

namespace tolvane::ptsl {

inline constexpr std::string_view kRefusedText = "Pro Tools refused the connection";
inline constexpr std::string_view kTaskFailedText = "Pro Tools: the task failed";
inline constexpr std::string_view kDialogWaitText =
    "Pro Tools is waiting for you: answer the dialog in Pro Tools, then try again";
// What Pro Tools answers a session id it did not give out (it restarted
// since the client registered).
inline constexpr std::string_view kNotRegisteredText = "Client is not registered";
inline constexpr std::string_view kStillRunningText = "Pro Tools: still running after an hour; check Pro Tools";

// The message of a reply's error JSON: "command_error_message" of the first
// element of "errors", when that is a text (an empty text counts).
std::optional<std::string> reply_error_message(std::string_view error_json);

// Runs one command with `body` (null for none) on the client, whose lock the
// caller holds for the whole call. A reply that the client is not registered
// registers it again and sends the command once more. Answers the reply body as JSON (null when
// empty or not JSON, or for a task without a task id); for a command run as a
// task, the body of the task-status reply that reported it done. Errors are
// texts for the user (see ptsl_send for the transport's own).
PtslJson ptsl_run_command(const PtslJson& body, PtslClient& client, std::int32_t command);

}  // namespace tolvane::ptsl
