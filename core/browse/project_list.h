#pragma once
// The library view: every indexed project with the figures its card shows,
// computed from the session rows.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "base/json_text.h"
#include "core/index/database.h"
#include "core/model/project_meta.h"

namespace tolvane {

// The activity chart covers this many 24-hour spans counted back from now.
inline constexpr std::size_t kActivityDays = 42;
inline constexpr std::int64_t kSecondsPerDay = 86400;

struct ProjectSummary {
    ProjectMeta meta;
    std::string path;
    std::uint32_t session_count = 0;
    std::vector<std::string> daws;  // distinct keys, ascending bytes
    std::optional<std::int64_t> last_modified;
    std::uint32_t units_done = 0;
    std::uint32_t units_total = 0;
    std::array<std::uint32_t, kActivityDays> activity{};  // oldest day first
};

// "Done", "Final", "Approved", "Delivered", "Published", compared exactly,
// whatever stages the project itself lists.
bool is_done_stage(std::string_view stage);

class IndexChangeWatches;

// What the list keeps between calls (the records, the last listing and a
// spare answer buffer), for the file `watches` watches; the application
// state owns one.
class ProjectListCache {
public:
    explicit ProjectListCache(IndexChangeWatches& watches);
    ~ProjectListCache();
    ProjectListCache(const ProjectListCache&) = delete;
    ProjectListCache& operator=(const ProjectListCache&) = delete;

    // Known to the list's own code only.
    struct Kept;
    IndexChangeWatches& watches() { return watches_; }
    Kept& kept() { return *kept_; }
    // How many listings were worked out so far.
    std::uint64_t listings_worked_out() const;

private:
    IndexChangeWatches& watches_;
    std::unique_ptr<Kept> kept_;
};

// One summary per project whose record reads, sorted by client (full
// Unicode lower case, then bytes) and then by last save, newest first and
// projects without sessions last; ties keep the table's order. `now` is
// the Unix second the activity window ends at.
std::vector<ProjectSummary> list_project_summaries(ProjectListCache& cache, Database& db, std::int64_t now);
// The same list as compact JSON, as the library view asks for it. Worked out
// again only when what it shows changed in the index since the last call
// (a rescan that only marks rows seen changes nothing); between changes
// only the activity charts are brought up to the clock, and calls answer
// the same shared text until a chart moves.
JsonText list_projects_answer(ProjectListCache& cache, Database& db, std::int64_t now);

// {meta, path, sessionCount, daws, lastModified, unitsDone, unitsTotal, activity}
void to_json(Json& out, const ProjectSummary& summary);

}  // namespace tolvane
