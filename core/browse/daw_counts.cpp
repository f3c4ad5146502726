/*
 * Saves work for the DAW catalogue in two independent steps. kept_session_counts_by_daw ties the
 * counts to an index version and counts the rows again once that version has moved.
 * daw_catalog_answer compares its input with the input of the last text and serialises again on a
 * difference. Both keep their state in DawCountCache::Kept.
 */
#include "core/browse/daw_counts.h"

#include <atomic>
#include <mutex>

#include "base/json.h"

#include "core/browse/search.h"
#include "core/index/change_watch.h"

namespace tolvane {

namespace {

struct Counted {
    IndexVersion version;
    DawSessionCounts counts;
};

struct Written {
    DawSessionCounts counts;
    std::vector<std::string> running;
    JsonText text;
};

}  // namespace

struct DawCountCache::Kept {
    KeptForIndex<Counted> counted;
    std::atomic<std::uint64_t> countings{0};
    std::mutex writing;
    Written written;  // under `writing`
};

DawCountCache::DawCountCache(IndexChangeWatches& watches) : watches_(watches), kept_(std::make_unique<Kept>()) {}

DawCountCache::~DawCountCache() = default;

std::uint64_t DawCountCache::countings() const { return kept_->countings.load(); }

DawSessionCounts kept_session_counts_by_daw(DawCountCache& cache, Database& db) {
    DawCountCache::Kept& kept = *cache.kept_;
    const auto watch = cache.watches_.of(db);
    // Without a watch there is no version to tie the counts to, so they are taken afresh and not
    // kept.
    if (!watch) {
        ++kept.countings;
        return session_counts_by_daw(db);
    }
    // Read before the rows: a change while they are counted moves it.
    const IndexVersion version = watch->version();
    if (auto counted = kept.counted.get(watch); counted && counted->version == version) return counted->counts;
    ++kept.countings;
    auto counted = std::make_shared<Counted>(Counted{version, session_counts_by_daw(db)});
    // If the version went from 7 to 8 during the count, the rows may mix both states; the caller
    // still gets the counts, but they aren't kept under 7.
    if (watch->version() == version) kept.counted.set(watch, counted);
    return counted->counts;
}

JsonText daw_catalog_answer(DawCountCache& cache, const DawSessionCounts& counts,
                            const std::vector<std::string>& running) {
    DawCountCache::Kept& kept = *cache.kept_;
    // Held while the text is written too, so a second caller with the same input waits and then
    // reuses it.
    std::lock_guard lock(kept.writing);
    if (!kept.written.text || kept.written.counts != counts || kept.written.running != running) {
        kept.written =
            Written{counts, running,
                    std::make_shared<const std::string>(json_compact(Json(daw_catalog_entries(counts, running))))};
    }
    // Shared ownership: a later rewrite swaps the kept pointer and leaves texts already handed out
    // as they were.
    return kept.written.text;
}

}  // namespace tolvane
