#pragma once
// The shell's command handler: matches the name exactly against the
// registered commands and hands the call to its body, synchronously on the
// calling (event-loop) thread or as a task on the blocking pool.

#include <cstdint>
#include <exception>
#include <string>

#include "app/app.h"
#include "platform/shell.h"

namespace tolvane {

// True when the name is a registered command: the call has been answered
// (synchronous) or will be (asynchronous). False when it is not: the call
// is left unanswered for the shell, which answers "Command {} not found".
bool dispatch_command(const AppHandle& app, platform::CommandCall& call);

// The answer of an asynchronous task whose work ended with `failure`: the
// failure's text for an Error or a system failure; a sentence for a
// library's internal failure (see internal_failure_sentence); for anything
// else (a fault in the program), "task {id} panicked with message "{what}"",
// or "task {id} panicked" when it carries no text.
std::string task_failure_text(std::uint64_t task_id, std::exception_ptr failure);

}  // namespace tolvane
