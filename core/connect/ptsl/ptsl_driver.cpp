/*
 * Runs a scripting command to its end on top of ptsl_send. ptsl_run_command registers first when
 * the client has no session id, sends the command, and reads the reply's status: finished, failed,
 * or still running as a task. A running task is polled by follow_task until it ends, and the body
 * of its last status reply becomes the result. Failures leave as exceptions, and the session id is
 * kept in the client for later commands.
 */
#include "core/connect/ptsl/ptsl_driver.h"

#include <thread>

#include <fmt/format.h>

#include "base/json.h"
#include "core/connect/ptsl/ptsl_catalogue.h"

namespace tolvane::ptsl {

namespace {

// Only `running` keeps follow_task polling; each of the others ends it.
enum class TaskState { running, done, failed, waiting_for_user };

// Unknown numbers count as failed, so an unexpected status ends the polling instead of prolonging
// it.
TaskState state_of_number(std::int32_t status) {
    switch (status) {
        case 0:
        case 1:
        case 2: return TaskState::running;
        case 3:
        case 6: return TaskState::done;
        case 5: return TaskState::waiting_for_user;
        default: return TaskState::failed;
    }
}

TaskState state_of_text(std::string_view status) {
    static constexpr std::string_view kPrefix = "TStatus_";
    while (status.starts_with(kPrefix)) status.remove_prefix(kPrefix.size());
    if (status == "Queued" || status == "Pending" || status == "InProgress") return TaskState::running;
    if (status == "Completed" || status == "CompletedWithBadResponse") return TaskState::done;
    return TaskState::failed;
}

// A JSON number as a status: an integer cut to its low 32 bits; a number
// with a fraction is -1.
std::int32_t status_number(const PtslJson& value) {
    // Tested first, since reading 3.5 as an integer would give 3 and pass for done.
    if (value.is_number_float()) return -1;
    const auto bits =
        value.is_number_unsigned() ? value.get<std::uint64_t>() : static_cast<std::uint64_t>(value.get<std::int64_t>());
    // 4294967299, which is 2^32 + 3, becomes 3.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits & 0xffffffffu));
}

// A string or number under "status" in the body wins; the header's status is used only when the
// body has neither.
TaskState task_state(const PtslJson& body, const Response& reply) {
    if (body.is_object()) {
        auto it = body.find("status");
        if (it != body.end()) {
            if (it->is_string()) return state_of_text(it->get_ref<const std::string&>());
            if (it->is_number()) return state_of_number(status_number(*it));
        }
    }
    if (!reply.header) return TaskState::failed;
    return state_of_number(reply.header->status);
}

// Waits `wait`, or until the client's deadline and then gives up.
void pause(const PtslClient& client, std::chrono::milliseconds wait) {
    const auto until = PtslClock::now() + wait;
    if (client.deadline && *client.deadline < until) {
        // With 200 ms left and a pause of 750 ms, this sleeps the 200 ms and then throws, so no
        // request is sent after the deadline.
        std::this_thread::sleep_until(*client.deadline);
        throw DeadlinePassed();
    }
    std::this_thread::sleep_until(until);
}

// Calls ptsl_send directly, with the session id still empty. An empty id in the reply is treated
// as a refusal, because an empty session_id means not registered.
void register_client(PtslClient& client) {
    const Response reply = ptsl_send(register_body(), client, cmd::kRegister);
    const PtslJson body = parse_reply_json(reply.response_body_json);
    if (body.is_object()) {
        auto it = body.find("session_id");
        if (it != body.end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
            client.session_id = it->get<std::string>();
            return;
        }
    }
    // The header's status is not looked at: only a session id registers.
    throw Error(reply_error_message(reply.response_error_json).value_or(std::string(kRefusedText)));
}

// Polls through ptsl_send, so a lost registration during a task is not renewed here.
PtslJson follow_task(PtslClient& client, const std::string& task_id) {
    const auto started = PtslClock::now();
    for (;;) {
        pause(client, client.timings.task_poll_interval);
        const Response reply = ptsl_send(task_status_body(task_id), client, cmd::kTaskStatus);
        PtslJson body = parse_reply_json(reply.response_body_json);
        switch (task_state(body, reply)) {
            case TaskState::done: return body;
            case TaskState::failed: throw Error(std::string(kTaskFailedText));
            case TaskState::waiting_for_user: throw Error(std::string(kDialogWaitText));
            case TaskState::running:
                // Looked at only after a reply that says running, so a task that finishes late
                // still returns its result. With the default 750 ms pause and one-hour limit that
                // is about 4800 polls at most. Giving up only stops the polling; nothing is sent
                // to cancel the task.
                if (PtslClock::now() - started > client.timings.task_poll_limit) {
                    throw Error(std::string(kStillRunningText));
                }
                break;
        }
    }
}

}  // namespace

// Expects {"errors": [{"command_error_message": "text"}]} and reads the first entry only; any
// other shape gives none.
std::optional<std::string> reply_error_message(std::string_view error_json) {
    const PtslJson error = parse_reply_json(error_json);
    if (!error.is_object()) return std::nullopt;
    auto errors = error.find("errors");
    if (errors == error.end() || !errors->is_array() || errors->empty()) return std::nullopt;
    const PtslJson& first = errors->front();
    if (!first.is_object()) return std::nullopt;
    auto message = first.find("command_error_message");
    if (message == first.end() || !message->is_string()) return std::nullopt;
    return message->get<std::string>();
}

PtslJson ptsl_run_command(const PtslJson& body, PtslClient& client, std::int32_t command) {
    const bool needs_registration = command != cmd::kUnregisteredPassage && command != cmd::kRegister;
    // Also registers again after a failed call, since dropping the channel clears the session id.
    if (client.session_id.empty() && needs_registration) register_client(client);
    Response reply = ptsl_send(body, client, command);
    if (needs_registration && reply_error_message(reply.response_error_json) == kNotRegisteredText) {
        // Pro Tools restarted since the registration and no longer knows
        // the session id: register again, once, and send the command again.
        client.session_id.clear();
        register_client(client);
        // This second reply is not tested for lost registration again, so a command is sent twice
        // at most.
        reply = ptsl_send(body, client, command);
    }
    if (!reply.header) throw Error("Pro Tools returned status -1");
    const std::int32_t status = reply.header->status;
    switch (status) {
        case 3:
        case 6: return parse_reply_json(reply.response_body_json);
        case 4:
            throw Error("Pro Tools: " +
                        reply_error_message(reply.response_error_json).value_or(std::string("the command failed")));
        case 0:
        case 1:
        case 2:
            // Without a task id there is nothing to poll, so the caller gets a JSON null.
            if (reply.header->task_id.empty()) return nullptr;
            return follow_task(client, reply.header->task_id);
        default: throw Error(fmt::format("Pro Tools returned status {}", status));
    }
}

}  // namespace tolvane::ptsl
