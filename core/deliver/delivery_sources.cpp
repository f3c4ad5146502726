/*
 * Matches the units of a project with the bounces found on disk and gives the outcome a JSON form.
 * delivery_sources checks the folders first, searches once for all units together, then hands the
 * results out by unit name.
 */
#include "core/deliver/delivery_sources.h"

#include "base/json.h"
#include "core/browse/project_paths.h"
#include "core/files/paths.h"

namespace tolvane {

void to_json(Json& j, const SourceUnit& u) {
    j = Json::object();
    j["number"] = u.number;
    j["name"] = u.name;
    j["folder"] = u.folder;
    j["found"] = u.found;
}

void to_json(Json& j, const DeliverySources& s) {
    j = Json::object();
    j["units"] = s.units;
    j["deliverablesDir"] = s.deliverables_dir;
    j["bouncesDir"] = s.bounces_dir;
}

DeliverySources delivery_sources(const std::filesystem::path& project_folder, const ProjectMeta& meta) {
    std::vector<BounceUnit> units;
    units.reserve(meta.units.size());
    for (const Unit& u : meta.units) units.push_back(BounceUnit{u.number, u.name, u.folder});
    // Bounces are looked for inside the project only: a folder named in
    // project.json that leads out of it is refused.
    const std::filesystem::path units_folder = sessions_folder_path(project_folder, meta);
    // Called only for the error it throws; the path itself is dropped. Running it for all units
    // before the search means one refused folder stops the whole call before find_bounces runs.
    for (const Unit& u : meta.units) static_cast<void>(unit_folder_path(project_folder, meta, u.folder));
    auto found = find_bounces(project_folder, units_folder, units);

    DeliverySources out;
    for (const Unit& u : meta.units) {
        SourceUnit unit{u.number, u.name, u.folder, {}};
        if (auto it = found.find(u.name); it != found.end()) {
            unit.found = std::move(it->second);
            // The list has just been moved from. Erasing its entry makes a second unit of the same
            // name miss the lookup and keep its empty list.
            found.erase(it);
        }
        out.units.push_back(std::move(unit));
    }
    out.deliverables_dir = path_to_text(deliverables_dir(project_folder));
    out.bounces_dir = path_to_text(bounces_dir(project_folder));
    return out;
}

}  // namespace tolvane
