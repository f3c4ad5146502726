#pragma once
// The root walk reads each stored project's notes side file back into the
// index.

#include <filesystem>

#include "core/index/database.h"

namespace tolvane {

// Imports the project's notes.json (core/index/notes_file.h); its failures
// are ignored.
void import_notes_of_project(Database& db, const std::filesystem::path& project_dir);

}  // namespace tolvane
