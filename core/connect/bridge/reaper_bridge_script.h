#pragma once
// The REAPER side of the file bridge: a Lua script carried inside the
// program, installed into REAPER's resource folder as
// Scripts/Tolvane/Tolvane_Bridge.lua and started at every start of REAPER by
// a managed block of three lines in Scripts/__startup.lua. Everything else in
// that file belongs to the user and stays byte for byte.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/index/database.h"

namespace tolvane {

inline constexpr std::string_view kStartupStartMarker =
    "-- >>> Tolvane bridge (managed by the Tolvane app; do not edit)";
inline constexpr std::string_view kStartupEndMarker = "-- <<< Tolvane bridge";
inline constexpr std::string_view kBridgeDirPlaceholder = "{{BRIDGE_DIR}}";

// The script as carried (core/connect/bridge/reaper_bridge.lua), with the
// bridge folder's placeholder inside a Lua long string.
std::string_view reaper_bridge_template();

// `text` as a Lua long-bracket string whose level occurs nowhere in it, so
// no text can end the string early and run as Lua. Throws Error with
// `refusal` for a text holding a line break, which a long string cannot
// carry unchanged.
std::string lua_long_string(std::string_view text, std::string_view refusal);

// The script for a bridge folder. Throws "Unsupported bridge folder path"
// for a folder with a line break in it.
std::string reaper_bridge_script(const std::filesystem::path& bridge_dir);

// The three lines that start the installed script, each ended by LF.
std::string startup_block(const std::filesystem::path& script_path);

// A __startup.lua text with the block in place of the old one (the first
// start marker through the end of the first end marker's line), or added at
// the end when there is none.
std::string merge_startup_block(std::string_view old_text, std::string_view block);

// REAPER's resource folder: the setting reaper.resourceDir when it holds
// anything, else REAPER/ in the user's configuration folder. A setting that
// cannot be read counts as unset.
std::filesystem::path reaper_resource_dir(Database& db);

struct ReaperBridgeInstall {
    std::filesystem::path script_path;
    std::filesystem::path startup_path;
    std::filesystem::path bridge_dir;
};

// Writes the script for `bridge_dir` and the block that starts it into the
// resource folder, creating the bridge's folders. Fails when the resource
// folder is not there, when __startup.lua exists but cannot be read, or when
// a file cannot be written; nothing is changed then.
ReaperBridgeInstall install_reaper_bridge(const std::filesystem::path& resource_dir,
                                          const std::filesystem::path& bridge_dir);

// Whether __startup.lua can be read and holds the start marker, and the
// script exists as a file.
bool reaper_bridge_installed(const std::filesystem::path& resource_dir);

}  // namespace tolvane
