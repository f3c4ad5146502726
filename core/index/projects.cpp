/*
 * Reads and writes the index rows for projects, session notes and inbox files, each function
 * running its own SQL on the caller's connection. None opens a transaction, so a caller that needs
 * several calls, or both statements of upsert_project, to succeed or fail together must open one
 * around them. Project records are stored as JSON text and parsed again on each read.
 */
#include "core/index/projects.h"

#include <algorithm>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"

namespace tolvane {

void upsert_project(Database& db, std::string_view path, const ProjectMeta& meta, std::int64_t stamp) {
    const std::string json = project_meta_compact(meta);
    // A folder whose project.json now carries a new id replaces its old row
    // instead of failing on the unique path.
    // Prepared once per connection: a walk stores thousands of projects.
    auto drop_other = db.cached("DELETE FROM projects WHERE path = ?1 AND id != ?2");
    // The conflict clause below covers the id alone, so the path must be free first. With A at /x
    // and B at /y, storing A at /y deletes B's row here and then moves A's row to /y.
    drop_other->bind(1, path).bind(2, meta.id);
    drop_other->run();

    // A bare `seen` is the stored value and `excluded` the new one: a row at 7 stays at 7 when
    // stored with stamp 5.
    auto upsert = db.cached(
        "INSERT INTO projects(id, path, meta_json, seen) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT(id) DO UPDATE SET path = excluded.path, meta_json = excluded.meta_json, "
        "seen = max(seen, excluded.seen)");
    upsert->bind(1, meta.id).bind(2, path).bind(3, json).bind(4, stamp);
    upsert->run();
}

void delete_project(Database& db, std::string_view path) {
    auto stmt = db.prepare("DELETE FROM projects WHERE path = ?1");
    stmt.bind(1, path);
    stmt.run();
}

std::optional<std::pair<std::string, ProjectMeta>> project_by_id(Database& db, std::string_view id) {
    auto stmt = db.cached("SELECT path, meta_json FROM projects WHERE id = ?1");
    stmt->bind(1, id);
    if (!stmt->step()) return std::nullopt;
    std::string path = stmt->column_text(0);
    ProjectMeta meta = parse_project_meta(stmt->column_text(1));
    return std::pair{std::move(path), std::move(meta)};
}

std::vector<std::pair<std::string, ProjectMeta>> load_projects(Database& db) {
    auto stmt = db.prepare("SELECT path, meta_json FROM projects");
    std::vector<std::pair<std::string, ProjectMeta>> projects;
    while (stmt.step()) {
        std::string path = stmt.column_text(0);
        std::string json = stmt.column_text(1);
        try {
            // A parse that throws does so before the list is touched, so no half-built element
            // stays behind. Other exceptions than Error still leave the function.
            projects.emplace_back(std::move(path), parse_project_meta(json));
        } catch (const Error&) {
            // An unreadable record only drops that project; its project.json
            // is read again by the next scan.
        }
    }
    return projects;
}

std::vector<Note> notes_for_session(Database& db, const std::vector<std::string>& session_paths) {
    std::vector<Note> notes;
    if (session_paths.empty()) return notes;
    auto stmt = db.prepare(
        "SELECT id, session_path, body, tag, created_at FROM notes WHERE session_path = ?1 "
        "ORDER BY created_at DESC");
    for (const auto& path : session_paths) {
        // SQLite refuses new bindings on a statement that has been stepped and not reset.
        stmt.reset();
        stmt.bind(1, path);
        while (stmt.step()) {
            notes.push_back(Note{stmt.column_int64(0), stmt.column_text(1), stmt.column_text(2),
                                 stmt.column_optional_text(3), stmt.column_text(4)});
        }
    }
    // Each path's notes arrive sorted, but their concatenation is not: times 10, 8 from one path
    // and 9 from the next become 10, 9, 8. A path given twice yields its notes twice.
    if (notes.size() > 1) {
        std::stable_sort(notes.begin(), notes.end(),
                         [](const Note& a, const Note& b) { return a.created_at > b.created_at; });
    }
    return notes;
}

void to_json(Json& out, const Note& note) {
    out = Json::object();
    out["id"] = note.id;
    out["sessionPath"] = note.session_path;
    out["body"] = note.body;
    // The key is written even without a tag, unlike in the notes side file.
    out["tag"] = json_or_null(note.tag);
    out["createdAt"] = note.created_at;
}

void upsert_inbox_item(Database& db, std::string_view path, std::string_view status,
                       const std::optional<std::string>& project_id, const std::optional<std::string>& filed_to) {
    const std::int64_t now = unix_seconds();
    auto stmt = db.prepare(
        "INSERT INTO inbox(path, status, project_id, filed_to, updated_at) VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT(path) DO UPDATE SET status = excluded.status, project_id = excluded.project_id, "
        "filed_to = excluded.filed_to, updated_at = excluded.updated_at");
    // The project and target are overwritten along with the status, so values from an earlier
    // filing do not outlive a call without them.
    stmt.bind(1, path).bind(2, status).bind(3, project_id).bind(4, filed_to).bind(5, now);
    stmt.run();
}

void forget_inbox_filing(Database& db, const std::optional<std::string>& path, std::string_view filed_to) {
    // A null ?3 switches the path test off, so every row filed to that target goes.
    auto stmt = db.prepare("DELETE FROM inbox WHERE status = ?1 AND filed_to = ?2 AND (?3 IS NULL OR path = ?3)");
    stmt.bind(1, kInboxFiled).bind(2, filed_to).bind(3, path);
    stmt.run();
}

}  // namespace tolvane
