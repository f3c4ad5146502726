#include "core/scan/project_notes_import.h"

#include <mutex>

namespace tolvane {

namespace {

std::mutex& importer_mutex() {
    static std::mutex m;
    return m;
}

ProjectNotesImporter& installed_importer() {
    static ProjectNotesImporter importer;
    return importer;
}

}  // namespace

void set_project_notes_importer(ProjectNotesImporter importer) {
    std::lock_guard lock(importer_mutex());
    installed_importer() = std::move(importer);
}

void import_notes_of_project(Database& db, const std::filesystem::path& project_dir) {
    ProjectNotesImporter importer;
    {
        std::lock_guard lock(importer_mutex());
        importer = installed_importer();
    }
    if (!importer) return;
    try {
        importer(db, project_dir);
    } catch (...) {
        // Notes stay in the side file; the next walk tries again.
    }
}

}  // namespace tolvane
