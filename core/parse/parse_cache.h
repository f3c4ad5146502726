#pragma once
// What parse_session does: the session kinds it reads, and the parse cache
// of the index (table parse_cache), keyed by the path as the caller wrote it
// and the session's modification time in whole seconds.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/index/database.h"
#include "core/model/daw.h"
#include "core/parse/parsed_session.h"

namespace tolvane {

// The kind of a session file or bundle that parse_session reads. Throws
// "Not a project file this build can read" for anything else and
// "Pro Tools sessions can't be read yet" for Pro Tools. Touches nothing.
DawKind parse_session_kind(const std::filesystem::path& path);

// The cache key time: that of Alternatives/000/ProjectData inside the path
// when there is one (a Logic or GarageBand bundle), else the path's own; 0
// when it cannot be read.
std::int64_t parse_cache_key_time(const std::filesystem::path& path);

// The cached record of the path at that key time; none when there is no
// row, or when the query fails or the stored JSON does not read back.
std::optional<ParsedSession> cached_parsed_session(Database& db, std::string_view path, std::int64_t modified);
// Inserts or replaces the path's row. Throws Error.
void store_parsed_session(Database& db, std::string_view path, std::int64_t modified, std::string_view json);

// The record of the session: from the cache when its key time is unchanged,
// else read with the dispatch and stored (a failure to store is ignored).
// Throws the reader's Error.
ParsedSession parse_session_cached(Database& db, const std::string& path, DawKind kind);

}  // namespace tolvane
