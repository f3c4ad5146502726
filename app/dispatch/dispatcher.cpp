#include "app/dispatch/dispatcher.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/dispatch/command_catalogue.h"
#include "base/diagnostics.h"

namespace tolvane {

namespace {

// The message written as a quoted literal, with quotes, backslashes and
// control characters escaped.
std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    out += fmt::format("\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += "\"";
    return out;
}

// A library's internal failure is answered with its sentence; its own text
// goes to the diagnostics, where a developer can find it.
void diagnose_internal_failure(std::string_view command, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error&) {
    } catch (const std::exception& e) {
        if (internal_failure_sentence(e)) diagnose("{}: {}", command, e.what());
    } catch (...) {
        diagnose("{}: a failure that is no exception", command);
    }
}

void answer_with(const platform::Responder& responder, CommandResult result) {
    if (result.written()) {
        responder.resolve_written(result.written());
    } else {
        responder.resolve(std::move(result.value()));
    }
}

void run_sync(const AppHandle& app, const CommandEntry& entry, platform::CommandCall& call) {
    platform::Responder responder = call.responder;
    const std::string name = call.name;
    try {
        CommandArgs args(call.name, std::move(call.args));
        answer_with(responder, entry.body(app, args));
    } catch (...) {
        diagnose_internal_failure(name, std::current_exception());
        responder.reject(current_error().text());
    }
}

// A synchronous command that reads the disk or the index: answered as on
// the loop, but from the command lane (one at a time, in order) or, with a
// reserve, from the pool's reserved threads beside each other.
void run_off_loop(const AppHandle& app, const CommandEntry& entry, platform::CommandCall& call) {
    const bool reserved = command_has_reserve(call.name);
    auto job = [app, entry, call = std::move(call)]() mutable { run_sync(app, entry, call); };
    if (reserved) {
        app->blocking_pool().spawn(std::move(job), true);
    } else {
        app->command_lane().spawn(std::move(job));
    }
}

void start_task(const AppHandle& app, const CommandEntry& entry, platform::CommandCall& call) {
    // The call moves into the task whole; nothing is read here.
    const std::uint64_t task_id = app->next_task_id();
    const bool reserved = command_has_reserve(call.name);
    app->blocking_pool().spawn(
        [app, body = entry.body, task_id, command = std::move(call.name), payload = std::move(call.args),
         responder = call.responder]() mutable {
            try {
                CommandArgs args(command, std::move(payload));
                answer_with(responder, body(app, args));
            } catch (...) {
                diagnose_internal_failure(command, std::current_exception());
                responder.reject(task_failure_text(task_id, std::current_exception()));
            }
        },
        reserved);
}

}  // namespace

std::string task_failure_text(std::uint64_t task_id, std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& e) {
        return e.text();
    } catch (const std::filesystem::filesystem_error& e) {
        return to_error(e).text();
    } catch (const std::system_error& e) {
        return to_error(e).text();
    } catch (const std::exception& e) {
        if (auto sentence = internal_failure_sentence(e)) return *sentence;
        if (e.what() == nullptr || *e.what() == '\0') return fmt::format("task {} panicked", task_id);
        return fmt::format("task {} panicked with message {}", task_id, quoted(e.what()));
    } catch (...) {
        return fmt::format("task {} panicked", task_id);
    }
}

bool dispatch_command(const AppHandle& app, platform::CommandCall& call) {
    const CommandEntry* entry = app->commands().find(call.name);
    if (!entry) return false;
    if (entry->mode == CommandMode::sync && command_runs_on_loop(call.name)) {
        run_sync(app, *entry, call);
    } else if (entry->mode == CommandMode::sync) {
        run_off_loop(app, *entry, call);
    } else {
        start_task(app, *entry, call);
    }
    return true;
}

}  // namespace tolvane
