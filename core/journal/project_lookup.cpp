#include "core/journal/project_lookup.h"

#include <mutex>
#include <system_error>

#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

std::optional<fs::path> project_dir_holding(const fs::path& path) {
    for (std::optional<fs::path> dir = path; dir && !dir->empty(); dir = parent_folder(*dir)) {
        std::error_code ec;
        if (fs::is_regular_file(*dir / ".tolvane" / "project.json", ec)) return *dir;
    }
    return std::nullopt;
}

namespace {

std::mutex& exporter_mutex() {
    static std::mutex m;
    return m;
}

ProjectNotesExporter& exporter() {
    static ProjectNotesExporter fn;
    return fn;
}

}  // namespace

void set_project_notes_exporter(ProjectNotesExporter fn) {
    std::lock_guard lock(exporter_mutex());
    exporter() = std::move(fn);
}

void export_project_notes(Database& db, const fs::path& project_dir) {
    ProjectNotesExporter fn;
    {
        std::lock_guard lock(exporter_mutex());
        fn = exporter();
    }
    if (!fn) return;
    try {
        fn(db, project_dir);
    } catch (...) {
        // The notes stay in the index; the file catches up on the next export.
    }
}

}  // namespace tolvane
