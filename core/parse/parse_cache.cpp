/*
 * Picks the kind of a session file and keeps parsed sessions in the database, so that an unchanged
 * file is not parsed twice. A row is found by path and modification time together, and
 * parse_session_cached ties lookup, reading and storing into one call. Cache failures are absorbed
 * there; a failure to read the project reaches the caller.
 */
#include "core/parse/parse_cache.h"

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/files/copy.h"
#include "core/parse/media_ref.h"
#include "core/parse/project_reader.h"

namespace tolvane {

namespace fs = std::filesystem;

DawKind parse_session_kind(const fs::path& path) {
    auto kind = daw_from_extension(path);
    if (!kind) kind = daw_from_bundle(path);
    if (!kind) throw Error("Not a project file this build can read");
    if (*kind == DawKind::ProTools) fail("{} sessions can't be read yet", daw_info(*kind).name);
    return *kind;
}

// A folder's own time does not change when a file deeper inside is rewritten, so a bundle goes by
// its ProjectData.
std::int64_t parse_cache_key_time(const fs::path& path) {
    const fs::path project_data = path / "Alternatives" / "000" / "ProjectData";
    return file_modified_secs(path_exists(project_data) ? project_data : path);
}

std::optional<ParsedSession> cached_parsed_session(Database& db, std::string_view path, std::int64_t modified) {
    std::optional<ParsedSession> cached;
    // A failed query or a row that no longer reads back is a miss: the file
    // is read again and the row replaced.
    ignore_failure("looking up or reading back a cached parse", [&] {
        // The time must match exactly, so a file put back with an older time is read again too.
        auto stmt = db.prepare("SELECT json FROM parse_cache WHERE path = ?1 AND modified = ?2");
        stmt.bind(1, path).bind(2, modified);
        if (stmt.step()) cached = parsed_session_from_json_text(stmt.column_text(0));
    });
    return cached;
}

void store_parsed_session(Database& db, std::string_view path, std::int64_t modified, std::string_view json) {
    // Each path has one row, and storing a newer parse overwrites the old one.
    auto stmt = db.prepare(
        "INSERT INTO parse_cache(path, modified, json) VALUES (?1, ?2, ?3)\n"
        "ON CONFLICT(path) DO UPDATE SET modified = excluded.modified, json = excluded.json");
    stmt.bind(1, path).bind(2, modified).bind(3, json);
    stmt.run();
}

ParsedSession parse_session_cached(Database& db, const std::string& path, DawKind kind) {
    // Taken before the file is read: if it changes meanwhile, the row carries the old time and the
    // next lookup misses.
    const std::int64_t modified = parse_cache_key_time(fs::path(path));
    if (auto cached = cached_parsed_session(db, path, modified)) return std::move(*cached);
    ParsedSession session = read_project_file(fs::path(path), kind);
    // The answer stands whether or not it could be kept.
    ignore_failure("storing a parse in the cache",
                   [&] { store_parsed_session(db, path, modified, parsed_session_json_text(session)); });
    return session;
}

}  // namespace tolvane
