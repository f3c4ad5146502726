#pragma once
// Changes to a project's metadata from the project page: a unit's stage,
// the project's status, a new unit. project.json is the authority: each edit
// reads it, changes it, writes it back, and then walks the project folder so
// the index follows.

#include <functional>
#include <string_view>
#include <vector>

#include "core/index/database.h"
#include "core/model/project_meta.h"
#include "core/templates/project_templates.h"

namespace tolvane {

// A change to a record; it may fail with a message of its own.
using ProjectMetaChange = std::function<void(ProjectMeta&)>;

// Looks the project up ("Project not found"), reads its project.json,
// applies `change`, writes the file and walks the project folder into the
// index through `db`. The caller holds the shared connection's lock for the
// whole call so edits run one at a time. When the walk fails after the
// write, the new file stays and the error is thrown.
void update_project_meta(Database& db, std::string_view id, const ProjectMetaChange& change);

// The first unit whose folder is `folder` byte for byte gets `stage`
// unchanged; "Unit not found" when there is none.
void set_unit_stage(Database& db, std::string_view id, std::string_view folder, std::string_view stage);

// The project's status becomes `status` unchanged.
void set_project_status(Database& db, std::string_view id, std::string_view status);

// Appends a unit named `name` (trimmed; "Give it a name" when blank),
// numbered by count in the style of the project's template (two digits when
// the template is unknown), at the project's first stage ("Active" without
// stages), with its folder "<number> <cleaned name>" created in the sessions
// folder. The sessions folder must lie inside the project. Work done before
// a failure stays done.
void add_unit(Database& db, std::string_view id, std::string_view name, const std::vector<Template>& templates);

}  // namespace tolvane
