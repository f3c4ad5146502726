#pragma once
// Commands that exist only when the environment variable
// TOLVANE_TEST_COMMANDS is "1" at start: they let tests hold the busy count
// and make a task fail. Without the variable they are not registered (see
// app/subsystems.cpp) and answer like any unknown name.

#include <string_view>

#include "app/dispatch/command_table.h"

namespace tolvane {

inline constexpr std::string_view kTestCommandsVariable = "TOLVANE_TEST_COMMANDS";

// test_hold_busy (sync): raises the busy count until test_release_busy.
// test_release_busy (sync): lowers it again; answers the holds left.
// test_fail (async, argument `kind`: "error" or "fault"): fails its task with
// an Error ("test failure") or a program fault ("test fault").
// test_wait (async): waits until test_release_waits (sync) has been called,
// which answers how many calls it released; test_waiting (sync) answers how
// many wait now. Those two answer under load, like the commands with a
// reserve (see test_command_has_reserve).
void register_test_commands(CommandTable& table);

// Whether a test command's calls take the host's reserved lane: those that
// release or count the waiting calls.
bool test_command_has_reserve(std::string_view name);

// Whether this run was started for end-to-end tests (the variable is "1").
// Tests also use it to shorten waits that are only there for people.
bool test_commands_enabled();

}  // namespace tolvane
