#pragma once
// What a project offers to deliver: the bounces found for each of its units,
// with its deliverables and bounce folders.

#include <filesystem>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/deliver/bounce_finder.h"
#include "core/model/project_meta.h"

namespace tolvane {

struct SourceUnit {
    std::string number;
    std::string name;
    std::string folder;              // inside the units folder
    std::vector<FoundBounce> found;  // newest first
};

struct DeliverySources {
    std::vector<SourceUnit> units;  // the project's units in stored order
    std::string deliverables_dir;
    std::string bounces_dir;
};

void to_json(Json& j, const SourceUnit& u);
void to_json(Json& j, const DeliverySources& s);

// Searches the disk now; a later unit with the name of an earlier one gets
// nothing (the earlier one holds every bounce of that name). Throws Error
// when project.json names a sessions or unit folder outside the project.
DeliverySources delivery_sources(const std::filesystem::path& project_folder, const ProjectMeta& meta);

}  // namespace tolvane
