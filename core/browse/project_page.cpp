/*
 * Gathers a project's session rows into version families and hands those families out to the
 * project's units. load_project_detail reads the record first, because its unit folders decide
 * where each row goes, then makes one pass over the rows and calls group_sessions once per filled
 * unit folder and once for the leftovers. The to_json overloads nest in the same way, so writing a
 * detail writes its units, their groups and their rows.
 */
#include "core/browse/project_page.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "base/json.h"
#include "base/text.h"
#include "core/index/projects.h"

namespace tolvane {

namespace {

// (folder, lower-cased base name, DAW key), compared byte by byte.
using FamilyKey = std::tuple<std::string, std::string, std::string>;

}  // namespace

// Works in two orderings: the map collects families by folder, name and DAW, then a stable sort
// puts them in name order. Rows "Mix" and "mix" of one folder and DAW share a family; the same
// name in another folder starts its own.
std::vector<SessionGroup> group_sessions(const std::vector<SessionRow>& rows) {
    std::map<FamilyKey, std::vector<SessionRow>> families;
    for (const auto& row : rows) {
        families[FamilyKey{row.dir, unicode_lower(row.base_name), row.daw}].push_back(row);
    }

    std::vector<std::pair<std::string, SessionGroup>> keyed;  // lower-cased base name, group
    keyed.reserve(families.size());
    for (auto& [key, members] : families) {
        // Versions 3, none and 2 come out as 3, 2, none. Stable, so rows equal in version and time
        // stay as they were given.
        std::stable_sort(members.begin(), members.end(), [](const SessionRow& a, const SessionRow& b) {
            const std::uint32_t va = a.version.value_or(0);
            const std::uint32_t vb = b.version.value_or(0);
            if (va != vb) return va > vb;
            return a.modified > b.modified;
        });
        SessionGroup group;
        // The front row is copied into the group before the members are moved away; after the move
        // the vector can no longer be read.
        group.base_name = members.front().base_name;
        group.daw = members.front().daw;
        group.latest = members.front();
        group.versions = std::move(members);
        keyed.emplace_back(unicode_lower(group.base_name), std::move(group));
    }
    // The map handed the families over by folder, then name, then DAW. A stable sort by name alone
    // therefore leaves equal names in folder and DAW order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<SessionGroup> groups;
    groups.reserve(keyed.size());
    for (auto& [name, group] : keyed) groups.push_back(std::move(group));
    return groups;
}

std::optional<ProjectDetail> load_project_detail(Database& db, std::string_view id) {
    auto project = project_by_id(db, id);
    if (!project) return std::nullopt;

    ProjectDetail detail;
    detail.path = std::move(project->first);
    detail.meta = std::move(project->second);

    std::map<std::string, std::vector<SessionRow>> by_unit_folder;
    // Every unit folder gets an empty list up front, so the lookup below can tell a unit's folder
    // from one the record doesn't name.
    for (const auto& unit : detail.meta.units) by_unit_folder.try_emplace(unit.folder);

    std::vector<SessionRow> others;
    auto stmt = db.prepare("SELECT * FROM sessions WHERE project_id = ?1");
    stmt.bind(1, id);
    while (stmt.step()) {
        SessionRow row = read_session_row(stmt);
        // A row without a unit folder, or with one that no unit names, goes to the other sessions,
        // so no row is dropped.
        auto it = row.unit_folder ? by_unit_folder.find(*row.unit_folder) : by_unit_folder.end();
        if (it != by_unit_folder.end()) {
            it->second.push_back(std::move(row));
        } else {
            others.push_back(std::move(row));
        }
    }

    for (const auto& unit : detail.meta.units) {
        UnitSessions entry{unit, {}};
        auto it = by_unit_folder.find(unit.folder);
        if (it != by_unit_folder.end()) {
            entry.sessions = group_sessions(it->second);
            by_unit_folder.erase(it);  // a second unit naming the folder gets nothing
        }
        detail.units.push_back(std::move(entry));
    }
    detail.other_sessions = group_sessions(others);
    return detail;
}

void to_json(Json& out, const SessionGroup& group) {
    out = Json::object();
    out["baseName"] = group.base_name;
    out["daw"] = group.daw;
    out["latest"] = group.latest;
    out["versions"] = group.versions;
}

void to_json(Json& out, const UnitSessions& unit) {
    out = Json::object();
    out["unit"] = unit.unit;
    out["sessions"] = unit.sessions;
}

void to_json(Json& out, const ProjectDetail& detail) {
    out = Json::object();
    out["meta"] = detail.meta;
    out["path"] = detail.path;
    out["units"] = detail.units;
    out["otherSessions"] = detail.other_sessions;
}

}  // namespace tolvane
