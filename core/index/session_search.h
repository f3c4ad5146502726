#pragma once
// The session search answered from a picture of the index kept in memory:
// what the search tests of each session (time, DAW, project, file name and
// folder), newest first, with each distinct text kept once. A search tests
// each distinct text at most once, with SQLite's own LIKE, instead of every
// row's texts, so a text that matches few sessions no longer reads the whole
// index. The picture is made again after what it shows changed in the index
// file (a rescan that only marks the rows seen keeps it).

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/index/database.h"
#include "core/index/sessions.h"

namespace tolvane {

class IndexChangeWatches;

// The picture kept between searches, for the file `watches` watches; the
// application state owns one.
class SessionSearchCache {
public:
    explicit SessionSearchCache(IndexChangeWatches& watches);
    ~SessionSearchCache();
    SessionSearchCache(const SessionSearchCache&) = delete;
    SessionSearchCache& operator=(const SessionSearchCache&) = delete;

    // How many pictures were taken so far.
    std::uint64_t pictures_taken() const;

private:
    friend std::vector<SessionRow> search_sessions_in_memory(SessionSearchCache&, Database&, std::string_view,
                                                             std::optional<std::string_view>, std::uint64_t);
    struct Kept;
    IndexChangeWatches& watches_;
    std::unique_ptr<Kept> kept_;
};

// The same rows in the same order as query_sessions. Answered by
// query_sessions itself inside a transaction of the caller, for a
// connection without a file, when the index changes during the call, or
// when another call is making the picture.
std::vector<SessionRow> search_sessions_in_memory(SessionSearchCache& cache, Database& db, std::string_view text,
                                                  std::optional<std::string_view> daw, std::uint64_t limit);

}  // namespace tolvane
