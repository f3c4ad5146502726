#pragma once
// Notes on session files. They live in the index, keyed by the session's
// path; each project also keeps them in .tolvane/notes.json
// (core/index/notes_file.h), so they travel with the project folder and
// come back when it is indexed from scratch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/database.h"
#include "core/index/notes_file.h"
#include "core/index/projects.h"

namespace tolvane {

// The body of the add_note command: trims the body (Unicode white space),
// refuses an empty one with "The note is empty", and stores it.
Note add_note(Database& db, std::string_view session_path, std::string_view body,
              const std::optional<std::string>& tag);

// Stores a note with the current time and brings the enclosing project's
// notes.json up to date. A notes.json that cannot be written only costs a
// diagnostic line; the stored note is returned.
Note insert_note(Database& db, std::string_view session_path, std::string_view body,
                 const std::optional<std::string>& tag);

// The notes of the given sessions together, newest first.
std::vector<Note> session_notes(Database& db, const std::vector<std::string>& session_paths);

// The project folder holding `path` (the path itself or an ancestor with a
// .tolvane/project.json file), or none.
std::optional<std::filesystem::path> find_project_dir(const std::filesystem::path& path);

}  // namespace tolvane
