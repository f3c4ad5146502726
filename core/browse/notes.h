#pragma once
// Notes on session files. They live in the index, keyed by the session's
// path; each project also keeps them in .tolvane/notes.json, so they travel
// with the project folder and come back when it is indexed from scratch.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/database.h"
#include "core/index/projects.h"

namespace tolvane {

// One note in a project's notes.json.
struct NoteEntry {
    std::string session;  // path relative to the project folder, joined with "/"
    std::string body;
    std::optional<std::string> tag;
    std::string created_at;  // exactly as in the index

    bool operator==(const NoteEntry&) const = default;
};

// <project>/.tolvane/notes.json
std::filesystem::path notes_file_path(const std::filesystem::path& project_dir);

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

// The side file's entries; a file that cannot be read or is not an array of
// entries with `session`, `body` and `createdAt` texts reads as empty.
std::vector<NoteEntry> read_notes_file(const std::filesystem::path& project_dir);

// Adds to notes.json every note of the index inside the project that it
// lacks; writes nothing when nothing is missing. Throws Error.
void export_notes(Database& db, const std::filesystem::path& project_dir);

// Adds to the index every entry of notes.json that it lacks (same path, body
// and time) and returns how many. Entries whose session path would leave the
// project folder are skipped. Throws Error on a database failure; rows
// inserted before it stay.
std::uint64_t import_project_notes(Database& db, const std::filesystem::path& project_dir);

// Plugs the side file into the root walk (which imports it for each
// project it stores) and the undo journal (which exports after moving notes).
void install_notes_sync();

// {"id", "sessionPath", "body", "tag", "createdAt"}
Json encode_note(const Note& note);

}  // namespace tolvane
