/*
 * Climbs from a path towards the root and stops at the nearest folder with the marker file.
 */
#include "core/journal/project_lookup.h"

#include <system_error>

#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

std::optional<fs::path> project_dir_holding(const fs::path& path) {
    for (std::optional<fs::path> dir = path; dir && !dir->empty(); dir = parent_folder(*dir)) {
        // A failed check reads as no marker; the climb goes on.
        std::error_code ec;
        if (fs::is_regular_file(*dir / ".tolvane" / "project.json", ec)) return *dir;
    }
    return std::nullopt;
}

}  // namespace tolvane
