#include "core/browse/daw_counts.h"

#include <atomic>

#include "core/browse/search.h"
#include "core/index/change_watch.h"

namespace tolvane {

namespace {

struct Counted {
    IndexVersion version;
    DawSessionCounts counts;
};

}  // namespace

struct DawCountCache::Kept {
    KeptForIndex<Counted> counted;
    std::atomic<std::uint64_t> countings{0};
};

DawCountCache::DawCountCache(IndexChangeWatches& watches) : watches_(watches), kept_(std::make_unique<Kept>()) {}

DawCountCache::~DawCountCache() = default;

std::uint64_t DawCountCache::countings() const { return kept_->countings.load(); }

DawSessionCounts kept_session_counts_by_daw(DawCountCache& cache, Database& db) {
    DawCountCache::Kept& kept = *cache.kept_;
    const auto watch = cache.watches_.of(db);
    if (!watch) {
        ++kept.countings;
        return session_counts_by_daw(db);
    }
    // Read before the rows: a change while they are counted moves it.
    const IndexVersion version = watch->version();
    if (auto counted = kept.counted.get(watch); counted && counted->version == version) return counted->counts;
    ++kept.countings;
    auto counted = std::make_shared<Counted>(Counted{version, session_counts_by_daw(db)});
    if (watch->version() == version) kept.counted.set(watch, counted);
    return counted->counts;
}

}  // namespace tolvane
