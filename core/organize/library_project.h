#pragma once
// The new project in the library that organizing makes for a candidate, and
// the record an organized project gets.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal/journal.h"
#include "core/model/project_meta.h"
#include "core/templates/project_templates.h"

namespace tolvane {

struct LibraryProject {
    std::filesystem::path project_dir;  // created
    std::filesystem::path unit_dir;     // for the first unit's sessions; not created yet
    ProjectMeta meta;
};

// Creates a new project folder in the client's folder of the library (its
// new ancestors recorded as Create, the folder itself as one CreateTree) with
// the template's folders in it, and plans its first unit. Errors: those of
// making the parent folders, the bare system error of making the project's
// own folders.
LibraryProject create_library_project(Journal& journal, const std::filesystem::path& library_root, const Template& tmpl,
                                      std::string_view name, std::string_view client, std::string_view daw);

// The record of an organized project: a new id, status "Active", the
// template's settings, these units, and the layout ("adopted" for a folder
// made a project in place, whose sessions folder is then empty).
ProjectMeta organize_project_meta(const Template& tmpl, std::string_view name, std::string_view client,
                                  std::vector<Unit> units, std::string_view daw,
                                  const std::optional<std::string>& layout);

inline constexpr std::string_view kAdoptedLayout = "adopted";

}  // namespace tolvane
