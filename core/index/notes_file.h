#pragma once
// The notes side file of a project, <project>/.tolvane/notes.json: the
// project's notes kept in its own folder, so they travel with it and come
// back when it is indexed from scratch. The index is merged into the file
// when notes are added or move, and the file into the index when the root
// walk stores the project.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"

namespace tolvane {

// One note in a project's notes.json.
struct NoteEntry {
    std::string session;  // path relative to the project folder, joined with "/"
    std::string body;
    std::optional<std::string> tag;
    std::string created_at;  // exactly as in the index

    bool operator==(const NoteEntry&) const = default;
};

// {session, body, tag (only when there is one), createdAt}
void to_json(Json& out, const NoteEntry& entry);

// <project>/.tolvane/notes.json
std::filesystem::path notes_file_path(const std::filesystem::path& project_dir);

// The side file's entries; a file that cannot be read or is not an array of
// entries with `session`, `body` and `createdAt` texts reads as empty.
std::vector<NoteEntry> read_notes_file(const std::filesystem::path& project_dir);

// Adds to notes.json every note of the index inside the project that it
// lacks; writes nothing when nothing is missing. Throws Error.
void export_notes(Database& db, const std::filesystem::path& project_dir);

// Adds to the index every entry of notes.json that it lacks (same path, body
// and time) and returns how many. Entries whose session path would leave the
// project folder are skipped with a diagnostics line. Throws Error on a
// database failure; rows inserted before it stay.
std::uint64_t import_project_notes(Database& db, const std::filesystem::path& project_dir);

}  // namespace tolvane
