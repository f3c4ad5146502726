#pragma once
// Each DAW's session count, kept while the sessions the views show stay the
// same in the index: the DAW catalogue is asked for often, and counting
// reads every session row.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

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
    struct Kept;
    IndexChangeWatches& watches_;
    std::unique_ptr<Kept> kept_;
};

// session_counts_by_daw, counted again only when the index's version moved
// since the counts kept were taken (and always inside a caller's own
// transaction).
DawSessionCounts kept_session_counts_by_daw(DawCountCache& cache, Database& db);

}  // namespace tolvane
