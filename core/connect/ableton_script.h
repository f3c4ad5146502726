#pragma once
// The Live side of the Ableton file bridge: a Python control-surface script
// carried inside the program (core/connect/tolvane_ableton.py) and installed
// as the package "Tolvane" in the Remote Scripts of Live's User Library.

#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

// The line by which an installed script is recognised, even after edits.
inline constexpr std::string_view kAbletonScriptMark = "Tolvane bridge for Ableton Live";

// The script as carried, with the bridge folder's placeholder in a Python
// text literal.
std::string_view ableton_bridge_template();

// The script for `bridge_dir`: the placeholder's literal replaced by the
// folder as a JSON text literal, which Python reads unchanged whatever
// quotes, backslashes or line breaks the path holds.
std::string ableton_bridge_script(const std::filesystem::path& bridge_dir);

// User Library / Remote Scripts / Tolvane / __init__.py
std::filesystem::path ableton_script_path(const std::filesystem::path& user_library);

// The file there reads as UTF-8 and carries the mark.
bool ableton_script_installed(const std::filesystem::path& user_library);

// Writes the script for `bridge_dir` into the User Library, creating the
// bridge's commands and results folders, and empties Live's compiled cache.
// Fails when the User Library is not there or a folder or the file cannot be
// made. Returns the installed file.
std::filesystem::path install_ableton_script(const std::filesystem::path& user_library,
                                             const std::filesystem::path& bridge_dir);

}  // namespace tolvane
