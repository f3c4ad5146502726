/*
 * Answers searches from the session index and pairs the DAW catalogue with session counts and
 * running flags. A search settles its limit here and leaves the matching to
 * search_sessions_in_memory. For the catalogue, the counts from session_counts_by_daw are passed
 * to daw_catalog_entries, which touches no database itself.
 */
#include "core/browse/search.h"

#include <algorithm>

#include "base/json.h"
#include "core/index/session_search.h"

namespace tolvane {

std::uint64_t effective_search_limit(std::optional<std::uint64_t> limit) {
    if (!limit) return kDefaultSearchLimit;
    return std::min(*limit, kMaxSearchLimit);
}

std::vector<SessionRow> search_sessions(SessionSearchCache& cache, Database& db, std::string_view query,
                                        const std::optional<std::string>& daw, std::optional<std::uint64_t> limit) {
    const std::uint64_t effective = effective_search_limit(limit);
    // A limit of 0 ends here, before the cache or the database is used.
    if (effective == 0) return {};
    std::optional<std::string_view> daw_filter;
    // The view points into the caller's string, which outlives this call.
    if (daw) daw_filter = *daw;
    return search_sessions_in_memory(cache, db, query, daw_filter, effective);
}

std::map<std::string, std::uint32_t, std::less<>> session_counts_by_daw(Database& db) {
    std::map<std::string, std::uint32_t, std::less<>> counts;
    auto stmt = db.prepare("SELECT daw, COUNT(*) FROM sessions GROUP BY daw");
    while (stmt.step()) counts[stmt.column_text(0)] = static_cast<std::uint32_t>(stmt.column_int64(1));
    return counts;
}

std::vector<DawCatalogEntry> daw_catalog_entries(const std::map<std::string, std::uint32_t, std::less<>>& counts,
                                                 const std::vector<std::string>& running) {
    std::vector<DawCatalogEntry> entries;
    entries.reserve(kDawKindCount);
    // The loop runs over the catalogue and not over the counts, so a DAW without sessions still
    // gets an entry, with 0, and a stored text outside the catalogue finds no place.
    for (const DawInfo& info : daw_catalog()) {
        DawCatalogEntry entry;
        entry.info = &info;
        entry.running = std::find(running.begin(), running.end(), info.key) != running.end();
        auto it = counts.find(info.key);
        entry.sessions = it == counts.end() ? 0 : it->second;
        entries.push_back(entry);
    }
    return entries;
}

void to_json(Json& out, const DawCatalogEntry& entry) {
    out = Json::object();
    out["info"] = *entry.info;
    out["running"] = entry.running;
    out["sessions"] = entry.sessions;
}

}  // namespace tolvane
