// Where the notes side file plugs into the root walk and the undo journal.

#include "core/browse/notes.h"
#include "core/journal/project_lookup.h"
#include "core/scan/project_notes_import.h"

namespace tolvane {

namespace fs = std::filesystem;

void install_notes_sync() {
    set_project_notes_exporter([](Database& db, const fs::path& project_dir) { export_notes(db, project_dir); });
    set_project_notes_importer(
        [](Database& db, const fs::path& project_dir) { import_project_notes(db, project_dir); });
}

}  // namespace tolvane
