/*
 * Builds the Lua bridge script and the start-up block that runs it, and puts both into REAPER's
 * resource folder. Paths enter the Lua code through lua_long_string, which picks brackets the path
 * cannot close. install_reaper_bridge prepares both texts and reads the user's start-up file
 * first, then writes the script, then the merged start-up file. The start marker that
 * merge_startup_block looks for is also what reaper_bridge_installed checks.
 */
#include "core/connect/bridge/reaper_bridge_script.h"

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/connect/bridge/bridge_call.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "core/index/settings.h"
#include "platform/file_io.h"
#include "platform/folders.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The user's own start-up script, which we extend: generous, but bounded.
constexpr std::size_t kMaxStartupFileBytes = std::size_t{16} << 20;

constexpr std::string_view kScriptsFolder = "Scripts";
constexpr std::string_view kScriptFolder = "Tolvane";
constexpr std::string_view kScriptName = "Tolvane_Bridge.lua";
constexpr std::string_view kStartupName = "__startup.lua";

fs::path script_path_in(const fs::path& resource_dir) {
    return resource_dir / kScriptsFolder / kScriptFolder / kScriptName;
}

fs::path startup_path_in(const fs::path& resource_dir) { return resource_dir / kScriptsFolder / kStartupName; }

}  // namespace

// For the text "a]" the probe is "a]]", which holds "]]", so the level grows to "=" and the result
// is "[=[a]]=]". A plain text such as "/x" keeps level zero and becomes "[[/x]]".
std::string lua_long_string(std::string_view text, std::string_view refusal) {
    if (text.find_first_of("\r\n") != std::string_view::npos) throw Error(std::string(refusal));
    // The closing bracket must not occur in the text, nor begin at its end
    // (a text ending in "]" or "]=" would close the string early).
    const std::string probe = std::string(text) + "]";
    std::string level;
    while (probe.find("]" + level + "]") != std::string::npos) level += '=';
    return fmt::format("[{0}[{1}]{0}]", level, text);
}

std::string reaper_bridge_script(const fs::path& bridge_dir) {
    std::string script(reaper_bridge_template());
    const std::string quoted = lua_long_string(bridge_dir.native(), "Unsupported bridge folder path");
    // The template's own brackets are replaced along with the placeholder, because the quoted path
    // brings brackets of the level it needs.
    replace_all(script, fmt::format("[[{}]]", kBridgeDirPlaceholder), quoted);
    return script;
}

std::string startup_block(const fs::path& script_path) {
    const std::string quoted = lua_long_string(script_path.native(), "Unsupported REAPER resource folder path");
    return fmt::format("{}\ndofile({})\n{}\n", kStartupStartMarker, quoted, kStartupEndMarker);
}

// With both markers in order, the text before the start marker and after the end marker's line is
// kept around the new block, so merging the same block again changes nothing. With one marker
// missing, or the end before the start, the block is added at the end.
std::string merge_startup_block(std::string_view old_text, std::string_view block) {
    const auto start = old_text.find(kStartupStartMarker);
    const auto end = old_text.find(kStartupEndMarker);
    if (start != std::string_view::npos && end != std::string_view::npos && start < end) {
        std::string text(old_text.substr(0, start));
        text += block;
        // Searched from behind the end marker, so the rest of its line goes with the old block.
        // Without a line feed there, nothing follows to keep.
        const auto line_end = old_text.find('\n', end + kStartupEndMarker.size());
        if (line_end != std::string_view::npos) text += old_text.substr(line_end + 1);
        return text;
    }
    std::string text(old_text);
    // A last line without a line feed gets one; otherwise the start marker would land on the
    // user's own line.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += block;
    return text;
}

fs::path reaper_resource_dir(Database& db) {
    std::optional<std::string> stored;
    ignore_failure("reading reaper.resourceDir (unset then)",
                   [&] { stored = get_setting(db, kSettingReaperResourceDir); });
    if (stored && !stored->empty()) return fs::path(*stored);
    fs::path config;
    ignore_failure("finding the configuration folder (a relative path then)",
                   [&] { config = platform::config_home(); });
    return config / "REAPER";
}

ReaperBridgeInstall install_reaper_bridge(const fs::path& resource_dir, const fs::path& bridge_dir) {
    std::error_code ec;
    // An error while looking also gives false, so a folder that cannot be examined is reported as
    // not found.
    if (!fs::is_directory(resource_dir, ec)) {
        fail("REAPER's resource folder was not found at {}. Open REAPER once, or choose the folder in Settings.",
             shorten_for_message(path_to_text(resource_dir)));
    }
    ReaperBridgeInstall paths{script_path_in(resource_dir), startup_path_in(resource_dir), bridge_dir};
    // Everything is made before anything is written.
    const std::string script = reaper_bridge_script(bridge_dir);
    const std::string block = startup_block(paths.script_path);
    // Only a missing file is an empty one: a file that is there but cannot
    // be read is the user's, and must not be replaced by the block alone.
    const std::string startup = platform::read_file_if_present(paths.startup_path, kMaxStartupFileBytes).value_or("");

    // This also makes the Scripts folder above, where the start-up file goes.
    fs::create_directories(paths.script_path.parent_path(), ec);
    if (ec) throw Error::system(ec);
    ensure_bridge_folders(bridge_dir);
    with_context("writing " + paths.script_path.string(), [&] { write_atomic(paths.script_path, script); });
    // Written last, so the block does not name a script that has yet to be written. If writing the
    // script fails, the start-up file is untouched.
    write_atomic(paths.startup_path, merge_startup_block(startup, block));
    return paths;
}

// Both halves are needed: a marker whose script was deleted does not count. The path inside the
// block is not compared with the script's place.
bool reaper_bridge_installed(const fs::path& resource_dir) {
    std::optional<std::string> startup;
    ignore_failure("reading __startup.lua (not installed then)", [&] {
        startup = platform::read_file_if_present(startup_path_in(resource_dir), kMaxStartupFileBytes);
    });
    if (!startup || startup->find(kStartupStartMarker) == std::string::npos) return false;
    std::error_code ec;
    return fs::is_regular_file(script_path_in(resource_dir), ec);
}

}  // namespace tolvane
