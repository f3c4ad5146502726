/*
 * Fills the bridge folder into the carried Python script, installs it in Live's User Library and
 * recognises an installed one by its mark. Installing goes in a fixed order: check the library,
 * make the bridge folders, build the script, write it, then clear Python's cache. A failure before
 * the cache step throws and ends the install there.
 */
#include "core/connect/ableton_script.h"

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/connect/bridge/bridge_call.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "platform/file_io.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Our script is a few kilobytes; a larger file there is not ours.
constexpr std::size_t kMaxInstalledScriptBytes = std::size_t{1} << 20;

// The quotes belong to the match, because the JSON text put in its place brings its own.
constexpr std::string_view kPlaceholderLiteral = "\"{{BRIDGE_DIR}}\"";

Error file_system_error(const std::error_code& ec) { return Error(ec.message()); }

}  // namespace

std::string ableton_bridge_script(const fs::path& bridge_dir) {
    std::string text(ableton_bridge_template());
    const std::size_t at = text.find(kPlaceholderLiteral);
    if (at == std::string::npos) throw Error("The Ableton bridge script has no place for its folder");
    // A folder D:\Live is written as "D:\\Live", quotes included. Only the first placeholder is
    // replaced.
    text.replace(at, kPlaceholderLiteral.size(), json_compact(Json(path_to_text(bridge_dir))));
    return text;
}

fs::path ableton_script_path(const fs::path& user_library) {
    return user_library / "Remote Scripts" / "Tolvane" / "__init__.py";
}

// A missing, unreadable or non-UTF-8 file counts as not installed; a failed read is not passed on
// to the caller.
bool ableton_script_installed(const fs::path& user_library) {
    std::optional<std::string> text;
    ignore_failure("reading the installed Ableton script", [&] {
        text = platform::read_file_if_present(ableton_script_path(user_library), kMaxInstalledScriptBytes);
    });
    return text && is_valid_utf8(*text) && text->find(kAbletonScriptMark) != std::string::npos;
}

fs::path install_ableton_script(const fs::path& user_library, const fs::path& bridge_dir) {
    std::error_code ec;
    // With `ec` given, exists() doesn't throw; a library that can't be examined gives false and is
    // reported as missing too.
    if (!fs::exists(user_library, ec)) {
        fail("{} doesn't exist. In Live: Settings › Library shows where your User Library is.",
             shorten_for_message(path_to_text(user_library)));
    }
    ensure_bridge_folders(bridge_dir);
    const std::string script = ableton_bridge_script(bridge_dir);
    const fs::path target = ableton_script_path(user_library);
    // Makes "Remote Scripts" and "Tolvane" as needed; folders already there are no error.
    fs::create_directories(target.parent_path(), ec);
    if (ec) throw file_system_error(ec).context(fmt::format("Can't create {}", path_to_text(target.parent_path())));
    try {
        write_atomic(target, script);
    } catch (const Error& err) {
        throw err.context(fmt::format("Can't write {}", path_to_text(target)));
    }
    // By now the new script is in place, so a cache that can't be removed doesn't fail the
    // install.
    ignore_failure("emptying Live's compiled copy of the script", [&] {
        std::error_code ignored;
        fs::remove_all(target.parent_path() / "__pycache__", ignored);
    });
    return target;
}

}  // namespace tolvane
