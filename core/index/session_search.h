#pragma once
// The session search answered from a picture of the index kept in memory:
// what the search tests of each session (time, DAW, project, file name and
// folder), newest first, with each distinct text kept once. A search tests
// each distinct text at most once, with SQLite's own LIKE, instead of every
// row's texts, so a text that matches few sessions no longer reads the whole
// index. The picture is made again after the index file changed.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/index/database.h"
#include "core/index/sessions.h"

namespace tolvane {

// The same rows in the same order as query_sessions. Answered by
// query_sessions itself inside a transaction of the caller, for a
// connection without a file, when the index changes during the call, or
// when another call is making the picture.
std::vector<SessionRow> search_sessions_in_memory(Database& db, std::string_view text,
                                                  std::optional<std::string_view> daw, std::uint64_t limit);

}  // namespace tolvane
