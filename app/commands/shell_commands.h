#pragma once
// The commands answered by the command layer itself: theme, settings,
// application information, library folders, handing a path to the
// desktop, and bringing the main window forward.

#include <string>
#include <string_view>

#include "app/dispatch/command_table.h"

namespace tolvane {

inline constexpr std::string_view kAppVersion = "0.1.0";
inline constexpr std::string_view kAppPlatform = "linux";

void register_shell_commands(CommandTable& table);

// Refuses a folder path that is not absolute, with a sentence that says what
// to do; shared by every command that takes a folder to scan.
void require_full_folder_path(std::string_view path);

}  // namespace tolvane
