#include "core/index/sessions.h"

#include <limits>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/index/deferred_indexes.h"

namespace tolvane {

namespace {

// The separator of stored paths on this platform.
constexpr char kSeparator = '/';

std::vector<SessionRow> read_all(Statement& stmt) {
    std::vector<SessionRow> rows;
    while (stmt.step()) rows.push_back(read_session_row(stmt));
    return rows;
}

std::optional<SessionRow> read_first(Statement& stmt) {
    if (!stmt.step()) return std::nullopt;
    return read_session_row(stmt);
}

// "\" doubles first so the escapes added next stay single.
std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' || c == '%' || c == '_') out += '\\';
        out += c;
    }
    return out;
}

std::vector<std::string_view> path_components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(kSeparator, start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Whole components: /m/a lies inside /m and /m/, not inside /m2 or /m/a2.
bool lies_inside(std::string_view path, std::string_view folder) {
    bool path_absolute = !path.empty() && path.front() == kSeparator;
    bool folder_absolute = !folder.empty() && folder.front() == kSeparator;
    if (path_absolute != folder_absolute) return false;
    auto path_parts = path_components(path);
    auto folder_parts = path_components(folder);
    if (folder_parts.size() > path_parts.size()) return false;
    for (std::size_t i = 0; i < folder_parts.size(); ++i) {
        if (path_parts[i] != folder_parts[i]) return false;
    }
    return true;
}

std::uint64_t prune_table(Database& db, std::string_view table, const std::string& prefix, std::int64_t prefix_chars,
                          std::int64_t stamp, const std::vector<std::string>& keep) {
    if (keep.empty()) {
        auto del = db.prepare(fmt::format("DELETE FROM {} WHERE substr(path, 1, ?3) = ?1 AND seen < ?2", table));
        del.bind(1, prefix).bind(2, stamp).bind(3, prefix_chars);
        return static_cast<std::uint64_t>(del.run());
    }

    auto select = db.prepare(fmt::format("SELECT path FROM {} WHERE substr(path, 1, ?3) = ?1 AND seen < ?2", table));
    select.bind(1, prefix).bind(2, stamp).bind(3, prefix_chars);
    std::vector<std::string> candidates;
    while (select.step()) candidates.push_back(select.column_text(0));
    select.reset();

    auto del = db.prepare(fmt::format("DELETE FROM {} WHERE path = ?1", table));
    std::uint64_t removed = 0;
    for (const auto& path : candidates) {
        bool kept = false;
        for (const auto& folder : keep) kept = kept || lies_inside(path, folder);
        if (kept) continue;
        del.reset();
        del.bind(1, path);
        removed += static_cast<std::uint64_t>(del.run());
    }
    return removed;
}

}  // namespace

SessionRow read_session_row(const Statement& stmt) {
    SessionRow row;
    row.path = stmt.column_text("path");
    row.daw = stmt.column_text("daw");
    row.name = stmt.column_text("name");
    row.base_name = stmt.column_text("base_name");
    if (auto version = stmt.column_optional_int64("version")) {
        if (*version < 0 || *version > std::numeric_limits<std::uint32_t>::max()) {
            throw Error(fmt::format("column `version` holds {}, expected a number from 0 to {}", *version,
                                    std::numeric_limits<std::uint32_t>::max()));
        }
        row.version = static_cast<std::uint32_t>(*version);
    }
    row.dir = stmt.column_text("dir");
    // Stored as SQLite's signed integer; the bits are the unsigned size.
    row.size = static_cast<std::uint64_t>(stmt.column_int64("size"));
    row.modified = stmt.column_int64("modified");
    row.project_id = stmt.column_optional_text("project_id");
    row.unit_folder = stmt.column_optional_text("unit_folder");
    return row;
}

namespace {

// Whether a row's text is copied into the statement, or bound where it lies
// (it must then stay put until the statement is reset).
enum class RowText { Copied, Unowned };

// ?1 … ?10: the row's columns in table order (the size's bits as stored);
// ?11: the stamp.
void bind_row_and_stamp(Statement& stmt, const SessionRow& row, std::int64_t stamp, RowText text = RowText::Copied) {
    const auto bind_text = [&](int index, std::string_view value) {
        if (text == RowText::Unowned) {
            stmt.bind_unowned(index, value);
        } else {
            stmt.bind(index, value);
        }
    };
    const auto bind_optional_text = [&](int index, const std::optional<std::string>& value) {
        if (value) {
            bind_text(index, *value);
        } else {
            stmt.bind_null(index);
        }
    };
    bind_text(1, row.path);
    bind_text(2, row.daw);
    bind_text(3, row.name);
    bind_text(4, row.base_name);
    stmt.bind(5, row.version);
    bind_text(6, row.dir);
    stmt.bind(7, static_cast<std::int64_t>(row.size)).bind(8, row.modified);
    bind_optional_text(9, row.project_id);
    bind_optional_text(10, row.unit_folder);
    stmt.bind(11, stamp);
}

// OR IGNORE and not the upsert: a statement that may update instead of
// insert keeps a copy of every page it touches to undo it alone, and soon
// in a file of its own; a plain insert needs none.
constexpr std::string_view kInsertNewSession =
    "INSERT OR IGNORE INTO sessions(path, daw, name, base_name, version, dir, size, modified, project_id, "
    "unit_folder, seen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

}  // namespace

NewSessionInserts::NewSessionInserts(Database& db) : db_(db), insert_(db.prepare(kInsertNewSession)) {}

bool NewSessionInserts::insert(const SessionRow& row, std::int64_t stamp) {
    // The row's text is bound where it lies: it outlives the step, and the
    // reset lets go of it.
    bind_row_and_stamp(insert_, row, stamp, RowText::Unowned);
    struct ResetAfter {
        Statement& stmt;
        ~ResetAfter() { stmt.reset(); }
    } reset_after{insert_};
    if (insert_.run() > 0) return true;
    // A row with that path, or one the insert could not store, goes through
    // the upsert, which writes it as it always has or says why not.
    upsert_session(db_, row, stamp);
    return false;
}

void upsert_session(Database& db, const SessionRow& row, std::int64_t stamp) {
    auto stmt = db.cached(
        "INSERT INTO sessions(path, daw, name, base_name, version, dir, size, modified, project_id, unit_folder, seen) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
        "ON CONFLICT(path) DO UPDATE SET daw = excluded.daw, name = excluded.name, base_name = excluded.base_name, "
        "version = excluded.version, dir = excluded.dir, size = excluded.size, modified = excluded.modified, "
        "project_id = excluded.project_id, unit_folder = excluded.unit_folder, seen = max(seen, excluded.seen)");
    bind_row_and_stamp(*stmt, row, stamp);
    stmt->run();
}

bool mark_unchanged_session_seen(Database& db, const SessionRow& row, std::int64_t stamp) {
    // `seen` is in no index: only the table's row is written again.
    auto stmt = db.cached(
        "UPDATE sessions SET seen = max(seen, ?11) WHERE path = ?1 AND daw = ?2 AND name = ?3 AND base_name = ?4 "
        "AND version IS ?5 AND dir = ?6 AND size = ?7 AND modified = ?8 AND project_id IS ?9 "
        "AND unit_folder IS ?10");
    bind_row_and_stamp(*stmt, row, stamp);
    return stmt->run() > 0;
}

void delete_session(Database& db, std::string_view path) {
    auto session = db.prepare("DELETE FROM sessions WHERE path = ?1");
    session.bind(1, path);
    session.run();
    auto cache = db.prepare("DELETE FROM parse_cache WHERE path = ?1");
    cache.bind(1, path);
    cache.run();
}

std::optional<SessionRow> session_by_path(Database& db, std::string_view path) {
    auto stmt = db.prepare("SELECT * FROM sessions WHERE path = ?1");
    stmt.bind(1, path);
    return read_first(stmt);
}

std::vector<SessionRow> sessions_in_dir(Database& db, std::string_view dir) {
    auto stmt = db.prepare("SELECT * FROM sessions WHERE dir = ?1 ORDER BY modified DESC");
    stmt.bind(1, dir);
    return read_all(stmt);
}

std::vector<SessionRow> sessions_of_daw(Database& db, std::string_view daw) {
    auto stmt = db.prepare("SELECT * FROM sessions WHERE daw = ?1");
    stmt.bind(1, daw);
    return read_all(stmt);
}

std::optional<SessionRow> latest_session_since(Database& db, std::string_view daw, std::int64_t since) {
    auto stmt = db.prepare("SELECT * FROM sessions WHERE daw = ?1 AND modified >= ?2 ORDER BY modified DESC LIMIT 1");
    stmt.bind(1, daw).bind(2, since);
    return read_first(stmt);
}

std::vector<SessionRow> query_sessions(Database& db, std::string_view text, std::optional<std::string_view> daw,
                                       std::uint64_t limit) {
    const std::string pattern = session_search_pattern(text);
    auto stmt = db.prepare(fmt::format(
        // The project's metadata is matched once per project, not once per
        // session row: the same rows as a join, at half the cost. The rows
        // are picked from the search index alone (it holds every column
        // tested) and only the few answered are read whole. Saves at one
        // second come in the order of their rows, as they always have.
        "SELECT s.* FROM sessions s WHERE s.rowid IN ("
        "SELECT m.rowid FROM sessions m {} "
        "WHERE (?1 = '%%' OR m.name LIKE ?1 ESCAPE '\\' OR m.dir LIKE ?1 ESCAPE '\\' "
        "OR m.project_id IN (SELECT id FROM projects WHERE meta_json LIKE ?1 ESCAPE '\\')) "
        "AND (?2 IS NULL OR m.daw = ?2) "
        "ORDER BY m.modified DESC, m.rowid LIMIT ?3) "
        "ORDER BY s.modified DESC, s.rowid",
        indexed_by_if_present(db, "sessions_search")));
    const auto max_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    stmt.bind(1, pattern).bind(2, daw).bind(3, static_cast<std::int64_t>(std::min(limit, max_limit)));
    return read_all(stmt);
}

std::string session_search_pattern(std::string_view text) { return "%" + escape_like(trim_unicode(text)) + "%"; }

std::vector<std::string> session_paths_newest_first(Database& db, std::uint64_t limit) {
    auto stmt = db.prepare("SELECT path FROM sessions ORDER BY modified DESC LIMIT ?1");
    const auto max_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    stmt.bind(1, static_cast<std::int64_t>(std::min(limit, max_limit)));
    std::vector<std::string> paths;
    while (stmt.step()) paths.push_back(stmt.column_text(0));
    return paths;
}

std::uint64_t prune_unseen(Database& db, std::string_view root, std::int64_t stamp,
                           const std::vector<std::string>& keep) {
    // An empty root would become the prefix "/" and reach every row of the
    // index; no scan has such a root, so it can only be a caller's mistake.
    if (root.empty()) throw Error("pruning the index needs a root folder");
    std::string_view trimmed = root;
    while (!trimmed.empty() && trimmed.back() == kSeparator) trimmed.remove_suffix(1);
    // Stored paths are valid UTF-8; SQLite's substr counts characters in them.
    std::string prefix = to_valid_utf8(trimmed);
    prefix += kSeparator;
    const auto prefix_chars = static_cast<std::int64_t>(utf8_length(prefix));

    std::uint64_t removed = prune_table(db, "sessions", prefix, prefix_chars, stamp, keep);
    removed += prune_table(db, "projects", prefix, prefix_chars, stamp, keep);
    return removed;
}

void to_json(Json& out, const SessionRow& row) {
    out = Json::object();
    out["path"] = row.path;
    out["daw"] = row.daw;
    out["name"] = row.name;
    out["baseName"] = row.base_name;
    out["version"] = json_or_null(row.version);
    out["dir"] = row.dir;
    out["size"] = row.size;
    out["modified"] = row.modified;
    out["projectId"] = json_or_null(row.project_id);
    out["unitFolder"] = json_or_null(row.unit_folder);
}

}  // namespace tolvane
