#pragma once
// Looking into the index without knowing its tables: the session search and
// the DAW catalogue with each DAW's session count and running flag.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/index/session_search.h"
#include "core/index/sessions.h"
#include "core/model/daw.h"

namespace tolvane {

// A search answers this many rows unless the caller asks for another count,
// and never more than the cap.
inline constexpr std::uint64_t kDefaultSearchLimit = 400;
inline constexpr std::uint64_t kMaxSearchLimit = 2000;

// 400 when no limit was given; otherwise the limit capped at 2000 (0 stays 0).
std::uint64_t effective_search_limit(std::optional<std::uint64_t> limit);

// The sessions matching `query` (see query_sessions), newest first. A `daw`
// that is no DAW key is no error: nothing matches it. `cache` keeps what
// the next search of the same index can use.
std::vector<SessionRow> search_sessions(SessionSearchCache& cache, Database& db, std::string_view query,
                                        const std::optional<std::string>& daw, std::optional<std::uint64_t> limit);

struct DawCatalogEntry {
    const DawInfo* info = nullptr;  // the static catalogue's record
    bool running = false;
    std::uint32_t sessions = 0;
};

// Session rows per stored DAW text.
std::map<std::string, std::uint32_t, std::less<>> session_counts_by_daw(Database& db);

// The thirteen DAWs in catalogue order; counts of texts that are no DAW key
// are dropped. `running` holds the keys of the DAWs that run now.
std::vector<DawCatalogEntry> daw_catalog_entries(const std::map<std::string, std::uint32_t, std::less<>>& counts,
                                                 const std::vector<std::string>& running);

// {info, running, sessions}
void to_json(Json& out, const DawCatalogEntry& entry);

}  // namespace tolvane
