/*
 * Builds the argument list of a render request and splits the file list of its reply into lines;
 * the two steps share no state.
 */
#include "core/deliver/reaper_render.h"

#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

ReaperRenderArgs reaper_render_args(const fs::path& folder, std::string_view name, bool stems) {
    return {{"dir", path_to_text(folder)},
            {"name", std::string(name)},
            {"bits", "24"},
            {"rate", "0"},
            {"stems", stems ? "yes" : "no"}};
}

// A missing list and an empty text both give no lines. A blank line in the middle stays as an
// empty entry.
std::vector<std::string> rendered_file_lines(const std::optional<std::string>& files) {
    std::vector<std::string> lines;
    if (!files) return lines;
    std::string_view rest = *files;
    while (!rest.empty()) {
        const auto lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (lf == std::string_view::npos) break;
        rest.remove_prefix(lf + 1);
    }
    return lines;
}

}  // namespace tolvane
