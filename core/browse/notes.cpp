/*
 * Stores a note as a database row, then mirrors it into the project folder that holds the session.
 * add_note only checks and trims the text before handing it to insert_note, which inserts first
 * and exports second, so the row is in place when the export runs. The other functions forward to
 * shared lookups.
 */
#include "core/browse/notes.h"

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/journal/project_lookup.h"

namespace tolvane {

namespace fs = std::filesystem;

Note add_note(Database& db, std::string_view session_path, std::string_view body,
              const std::optional<std::string>& tag) {
    const std::string_view trimmed = trim_unicode(body);
    if (trimmed.empty()) throw Error("The note is empty");
    return insert_note(db, session_path, trimmed, tag);
}

Note insert_note(Database& db, std::string_view session_path, std::string_view body,
                 const std::optional<std::string>& tag) {
    Note note;
    note.session_path = std::string(session_path);
    note.body = std::string(body);
    note.tag = tag;
    note.created_at = now_rfc3339();
    {
        // The block ends the use of the cached statement before the export works on the same
        // connection.
        auto insert = db.cached("INSERT INTO notes(session_path, body, tag, created_at) VALUES (?1, ?2, ?3, ?4)");
        insert->bind(1, note.session_path).bind(2, note.body).bind(3, note.tag).bind(4, note.created_at);
        insert->run();
    }
    // Read before the export, since a further insert on this connection would change the answer.
    note.id = db.last_insert_rowid();

    if (auto project = find_project_dir(fs::path(note.session_path))) {
        report_failure("could not save notes in " + path_to_text(*project), [&] { export_notes(db, *project); });
    }
    return note;
}

std::vector<Note> session_notes(Database& db, const std::vector<std::string>& session_paths) {
    return notes_for_session(db, session_paths);
}

std::optional<fs::path> find_project_dir(const fs::path& path) { return project_dir_holding(path); }

}  // namespace tolvane
