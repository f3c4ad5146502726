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
void register_test_commands(CommandTable& table);

// Whether this run was started for end-to-end tests (the variable is "1").
// Tests also use it to shorten waits that are only there for people.
bool test_commands_enabled();

}  // namespace tolvane
