#pragma once
// Walking one root folder into the index: every session file and bundle
// becomes a session row, every project folder a project row, each session
// learns its project and unit folder, and after a complete walk the rows
// below the root that the walk did not see are removed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/json_fwd.h"
#include "core/index/database.h"

namespace tolvane {

// The walk reports progress at its 400th visited entry, and after that at
// every 400th once kWalkReportEvery has passed since the last report. What
// it wrote is committed before each report.
inline constexpr std::uint64_t kWalkProgressEvery = 400;
inline constexpr std::chrono::milliseconds kWalkReportEvery{250};

struct ScanStats {
    std::uint64_t millis = 0;
    std::uint32_t projects = 0;
    std::uint32_t sessions = 0;
    std::uint32_t pruned = 0;
    bool offline = false;  // the root could not be listed: counts are 0

    bool operator==(const ScanStats&) const = default;
};

// {"projects", "sessions", "pruned", "offline", "millis"}: the payload of
// "scan-finished".
void to_json(Json& out, const ScanStats& stats);

// Entries visited so far, sessions stored so far, the folder the walk is
// in. Returning false stops the walk, which then prunes nothing.
using WalkProgress =
    std::function<bool(std::uint64_t visited, std::uint32_t sessions, const std::filesystem::path& folder)>;

// A progress callback that never stops the walk.
bool walk_always_continues(std::uint64_t, std::uint32_t, const std::filesystem::path&);

// Walks `root` (at most kMaxWalkDepth levels, links not followed below the
// root) and writes through `db` without a transaction of its own; every row
// stored carries `stamp`. An offline root changes nothing. Database errors
// end the walk and are thrown; rows written before them stay.
// `report_every` spaces the progress reports after the first.
ScanStats index_root(Database& db, const std::filesystem::path& root, std::int64_t stamp, const WalkProgress& progress,
                     std::chrono::milliseconds report_every = kWalkReportEvery);

// index_root in two steps, for a caller that reports the walk's end before
// the closing checkpoint: a walk makes no checkpoint of its own, and the
// checkpoint of a first walk copies and syncs its whole log (tens of MB).
// Until it runs, the log holds what the walk wrote, as safe as after a
// commit; a kill in between leaves it to the next checkpoint.
ScanStats walk_root(Database& db, const std::filesystem::path& root, std::int64_t stamp, const WalkProgress& progress,
                    std::chrono::milliseconds report_every = kWalkReportEvery);
// Copies what the walk left in the log into the index file without waiting
// for anyone (what readers still hold is copied by a later checkpoint).
// Failures are only logged: the log keeps every row.
void checkpoint_after_walk(Database& db);

}  // namespace tolvane
