#pragma once
// The session search's recent answers as written, kept while what they show
// stays the same in the index: the same search asked again (the palette, a
// view opened again, many windows) answers the kept text instead of reading
// and writing its rows again. A rescan that finds nothing new keeps them;
// any change the views show empties them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_text.h"
#include "core/index/database.h"
#include "core/index/session_search.h"

namespace tolvane {

class IndexChangeWatches;

// At most this many answers are kept, and no more text than this in all.
inline constexpr std::size_t kKeptSearchAnswers = 16;
inline constexpr std::size_t kKeptSearchAnswerBytes = 8 * 1024 * 1024;

// The answers kept between calls, for the file `watches` watches; the
// application state owns one.
class SearchAnswers {
public:
    explicit SearchAnswers(IndexChangeWatches& watches);
    ~SearchAnswers();
    SearchAnswers(const SearchAnswers&) = delete;
    SearchAnswers& operator=(const SearchAnswers&) = delete;

    // How many answers were written so far (each one not answered from what
    // was kept).
    std::uint64_t answers_written() const;

private:
    friend JsonText search_sessions_answer(SearchAnswers&, SessionSearchCache&, Database&, std::string_view,
                                           const std::optional<std::string>&, std::optional<std::uint64_t>);
    struct Kept;
    IndexChangeWatches& watches_;
    std::unique_ptr<Kept> kept_;
};

// search_sessions' rows as compact JSON, the same text whether kept or
// written now. Kept answers are for the index version read before the call;
// an answer is kept only when no change came while it was worked out, and
// never for a caller inside its own transaction.
JsonText search_sessions_answer(SearchAnswers& answers, SessionSearchCache& search, Database& db,
                                std::string_view query, const std::optional<std::string>& daw,
                                std::optional<std::uint64_t> limit);

}  // namespace tolvane
