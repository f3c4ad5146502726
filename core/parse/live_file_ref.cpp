/*
 * Turns a Live file reference into one path: it builds a relative and an absolute candidate, and
 * looks at the disk only when there are both.
 */
#include "core/parse/live_file_ref.h"

#include "core/parse/media_ref.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRelativeToSet = "1";

fs::path resolve_text(const fs::path& folder, const std::string& text) {
    if (is_absolute_path_text(text)) return fs::path(text);
    return folder / fs::path(text);
}

// One folder up from `folder`, kept readable: "a/b" gives "a", while "",
// "." and a path ending in ".." get another "..".
fs::path climb(const fs::path& folder) {
    const fs::path last = folder.filename();
    // Taking the parent of "../.." would give "..", a step back down instead of up.
    if (last.empty() || last == "." || last == "..") return folder / "..";
    return folder.parent_path();
}

std::optional<fs::path> relative_target(const LiveFileRef& ref, const fs::path& set_folder) {
    if (ref.relative_path) return resolve_text(set_folder, *ref.relative_path);
    if (!ref.name || ref.relative_type != kRelativeToSet) return std::nullopt;
    if (ref.has_relative_path && *ref.has_relative_path != "true") return std::nullopt;
    fs::path target = set_folder;
    for (const std::string& dir : ref.relative_dirs) target = dir.empty() ? climb(target) : target / fs::path(dir);
    return target / fs::path(*ref.name);
}

}  // namespace

std::optional<fs::path> live_file_ref_target(const LiveFileRef& ref, const fs::path& set_folder) {
    std::optional<fs::path> relative = relative_target(ref, set_folder);
    if (!ref.path) return relative;
    fs::path absolute = resolve_text(set_folder, *ref.path);
    // When neither file is there, the absolute path is still the answer.
    if (relative && !path_exists(absolute) && path_exists(*relative)) return relative;
    return absolute;
}

}  // namespace tolvane
