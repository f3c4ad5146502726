#pragma once
// What the DAW catalogue keeps between calls: each DAW's session count,
// while the sessions the views show stay the same in the index (counting
// reads every session row), and its last answer as written, while the
// counts and the running DAWs stay the same.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/json_text.h"

#include "core/index/database.h"

namespace tolvane {

class IndexChangeWatches;

using DawSessionCounts = std::map<std::string, std::uint32_t, std::less<>>;

// The counts kept between calls, for the file `watches` watches; the
// application state owns one.
class DawCountCache {
public:
    explicit DawCountCache(IndexChangeWatches& watches);
    ~DawCountCache();
    DawCountCache(const DawCountCache&) = delete;
    DawCountCache& operator=(const DawCountCache&) = delete;

    // How many times the rows were counted so far.
    std::uint64_t countings() const;

private:
    friend DawSessionCounts kept_session_counts_by_daw(DawCountCache&, Database&);
    friend JsonText daw_catalog_answer(DawCountCache&, const DawSessionCounts&, const std::vector<std::string>&);
    struct Kept;
    IndexChangeWatches& watches_;
    std::unique_ptr<Kept> kept_;
};

// session_counts_by_daw, counted again only when the index's version moved
// since the counts kept were taken (and always inside a caller's own
// transaction).
DawSessionCounts kept_session_counts_by_daw(DawCountCache& cache, Database& db);

// The catalogue's entries (see daw_catalog_entries) as compact JSON: the
// text last written when `counts` and `running` are those it was written
// for, else written now.
JsonText daw_catalog_answer(DawCountCache& cache, const DawSessionCounts& counts,
                            const std::vector<std::string>& running);

}  // namespace tolvane
