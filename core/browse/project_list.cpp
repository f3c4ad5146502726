#include "core/browse/project_list.h"

#include <algorithm>

#include "base/text.h"
#include "core/index/projects.h"

namespace tolvane {

namespace {

constexpr std::int64_t kActivityWindow = static_cast<std::int64_t>(kActivityDays) * kSecondsPerDay;

std::size_t activity_bucket(std::int64_t modified, std::int64_t window_start) {
    const std::int64_t day = (modified - window_start) / kSecondsPerDay;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(day, 0, kActivityDays - 1));
}

// Sort order of the cards: client, then newest save first, never-saved last.
bool summary_before(const ProjectSummary& a, const ProjectSummary& b, const std::string& client_a,
                    const std::string& client_b) {
    if (client_a != client_b) return client_a < client_b;
    if (a.last_modified && b.last_modified) return *a.last_modified > *b.last_modified;
    return a.last_modified.has_value() && !b.last_modified.has_value();
}

}  // namespace

bool is_done_stage(std::string_view stage) {
    return stage == "Done" || stage == "Final" || stage == "Approved" || stage == "Delivered" || stage == "Published";
}

std::vector<ProjectSummary> list_project_summaries(Database& db, std::int64_t now) {
    auto projects = load_projects(db);
    auto counts = db.cached("SELECT COUNT(*), MAX(modified) FROM sessions WHERE project_id = ?1");
    auto daws = db.cached("SELECT DISTINCT daw FROM sessions WHERE project_id = ?1 ORDER BY daw");
    auto recent = db.cached("SELECT modified FROM sessions WHERE project_id = ?1 AND modified > ?2");
    const std::int64_t window_start = now - kActivityWindow;

    std::vector<ProjectSummary> summaries;
    summaries.reserve(projects.size());
    for (auto& [path, meta] : projects) {
        ProjectSummary summary;
        counts->reset();
        counts->bind(1, meta.id);
        if (counts->step()) {
            summary.session_count = static_cast<std::uint32_t>(counts->column_int64(0));
            summary.last_modified = counts->column_optional_int64(1);
        }
        counts->reset();

        daws->reset();
        daws->bind(1, meta.id);
        while (daws->step()) summary.daws.push_back(daws->column_text(0));
        daws->reset();

        recent->reset();
        recent->bind(1, meta.id).bind(2, window_start);
        while (recent->step()) ++summary.activity[activity_bucket(recent->column_int64(0), window_start)];
        recent->reset();

        summary.units_total = static_cast<std::uint32_t>(meta.units.size());
        summary.units_done = static_cast<std::uint32_t>(
            std::count_if(meta.units.begin(), meta.units.end(), [](const Unit& u) { return is_done_stage(u.stage); }));
        summary.path = std::move(path);
        summary.meta = std::move(meta);
        summaries.push_back(std::move(summary));
    }

    // Lower-case each client once, not once per comparison.
    std::vector<std::pair<std::string, ProjectSummary>> keyed;
    keyed.reserve(summaries.size());
    for (auto& s : summaries) {
        std::string client = unicode_lower(s.meta.client);
        keyed.emplace_back(std::move(client), std::move(s));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return summary_before(a.second, b.second, a.first, b.first);
    });
    summaries.clear();
    for (auto& [client, s] : keyed) summaries.push_back(std::move(s));
    return summaries;
}

void to_json(Json& out, const ProjectSummary& summary) {
    out = Json::object();
    out["meta"] = summary.meta;
    out["path"] = summary.path;
    out["sessionCount"] = summary.session_count;
    out["daws"] = summary.daws;
    out["lastModified"] = json_or_null(summary.last_modified);
    out["unitsDone"] = summary.units_done;
    out["unitsTotal"] = summary.units_total;
    out["activity"] = summary.activity;
}

}  // namespace tolvane
