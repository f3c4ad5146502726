#pragma once
// Naming a new project's folder: one folder per client under the library
// folder, then the template's folder pattern filled in.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/templates/project_templates.h"

namespace tolvane {

// A project folder that does not exist yet: `library`, the cleaned client,
// then the template's projectFolder with "{year}" (the local year), "{name}"
// (the cleaned name) and "{kind}" (`kind`, else the template's, else empty)
// filled in, " ()" removed and the whole cleaned as one folder name. When
// that is taken, " (year)" is added, then " (2)", " (3)", ... after that.
// Creates nothing and never fails.
std::filesystem::path project_folder_path(const std::filesystem::path& library, std::string_view client,
                                          std::string_view name, const Template& tmpl,
                                          std::optional<std::string_view> kind);

}  // namespace tolvane
