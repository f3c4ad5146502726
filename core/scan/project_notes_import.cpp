#include "core/scan/project_notes_import.h"

#include "base/diagnostics.h"
#include "core/index/notes_file.h"

namespace tolvane {

void import_notes_of_project(Database& db, const std::filesystem::path& project_dir) {
    // Notes stay in the side file; the next walk tries again.
    ignore_failure("reading notes.json into the index", [&] { import_project_notes(db, project_dir); });
}

}  // namespace tolvane
