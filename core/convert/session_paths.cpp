/*
 * Tests a path by the rules chosen for its own text before joining it to a folder, and finds the
 * folder of a path.
 */
#include "core/convert/session_paths.h"

#include "core/files/paths.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

std::string resolve_session_path(const fs::path& folder, std::string_view text) {
    if (platform::PathRules::for_text(text).is_absolute(text)) return std::string(text);
    return path_to_text(folder / fs::path(std::string(text)));
}

fs::path folder_of(const fs::path& path) {
    auto parent = parent_folder(path);
    // Gives callers a usable folder instead of an empty path.
    if (!parent || parent->empty()) return ".";
    return *parent;
}

}  // namespace tolvane
