#pragma once
// Indexed session files: storing, reading, searching and pruning the rows of
// table `sessions`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"

namespace tolvane {

struct SessionRow {
    std::string path;       // the session file or bundle folder; the row's key
    std::string daw;        // DAW key
    std::string name;       // file name
    std::string base_name;  // name without version suffix and extension
    std::optional<std::uint32_t> version;
    std::string dir;  // folder holding the file
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // Unix seconds
    std::optional<std::string> project_id;
    std::optional<std::string> unit_folder;

    bool operator==(const SessionRow&) const = default;
};

// Reads the current result row by column name, so any statement selecting
// the session columns will do. A value of the wrong type is an Error.
SessionRow read_session_row(const Statement& stmt);

// Inserts the row or replaces every column of the existing one; `stamp` is
// the scan's stamp, written to `seen` unless the row holds a newer one: a
// slower scan that started earlier must not make a row look unseen to the
// pruning of a newer scan that saw it.
void upsert_session(Database& db, const SessionRow& row, std::int64_t stamp);
// upsert_session for many rows one after another, quicker when they are new
// (a walk into an empty table), through one statement prepared once.
class NewSessionInserts {
public:
    explicit NewSessionInserts(Database& db);
    // False when a row with its path was there already (and was updated).
    bool insert(const SessionRow& row, std::int64_t stamp);

private:
    Database& db_;
    Statement insert_;
};
// Marks the row at `row.path` seen at `stamp` (as upsert_session would) when
// it already holds every other value of `row`; false, writing nothing, when
// there is no such row or any value differs. A rescan that finds most rows
// as they were rewrites their index entries no more.
bool mark_unchanged_session_seen(Database& db, const SessionRow& row, std::int64_t stamp);
// Removes the row and its cached parse; a path without a row is no error.
void delete_session(Database& db, std::string_view path);
std::optional<SessionRow> session_by_path(Database& db, std::string_view path);
// Newest first.
std::vector<SessionRow> sessions_in_dir(Database& db, std::string_view dir);
// In no particular order.
std::vector<SessionRow> sessions_of_daw(Database& db, std::string_view daw);
// The newest session of the DAW modified at or after `since`.
std::optional<SessionRow> latest_session_since(Database& db, std::string_view daw, std::int64_t since);

// Free-text search, newest first: a session matches when its file name, its
// folder or its project's whole metadata JSON contains the trimmed text
// (ASCII letters without regard to case; "%", "_" and "\" match only
// themselves). Blank text matches every row. `daw` narrows to one DAW.
std::vector<SessionRow> query_sessions(Database& db, std::string_view text, std::optional<std::string_view> daw,
                                       std::uint64_t limit);
// The LIKE pattern of that search (escape character: backslash): the
// trimmed text between "%" signs, its "%", "_" and backslashes escaped.
std::string session_search_pattern(std::string_view text);

// The paths of every session row, the most recently modified first, at
// most `limit`.
std::vector<std::string> session_paths_newest_first(Database& db, std::uint64_t limit);

// Removes session and project rows below `root` whose stamp is older than
// `stamp`, except those inside one of `keep` (folders a scan could not read).
// Returns the number of rows removed. Statements run without a transaction.
// An empty `root` is refused.
std::uint64_t prune_unseen(Database& db, std::string_view root, std::int64_t stamp,
                           const std::vector<std::string>& keep);

// {"path", "daw", "name", "baseName", "version", "dir", "size", "modified",
//  "projectId", "unitFolder"} in that order.
void to_json(Json& out, const SessionRow& row);

}  // namespace tolvane
