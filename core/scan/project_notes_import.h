#pragma once
// The root walk reads each stored project's notes side file back into the
// index. The notes code installs the importer at start-up; until then the
// walk imports nothing.

#include <filesystem>
#include <functional>

#include "core/index/database.h"

namespace tolvane {

using ProjectNotesImporter = std::function<void(Database& db, const std::filesystem::path& project_dir)>;

void set_project_notes_importer(ProjectNotesImporter importer);
// Runs the installed importer; its failures are ignored.
void import_notes_of_project(Database& db, const std::filesystem::path& project_dir);

}  // namespace tolvane
