#include "core/browse/project_paths.h"

#include <fmt/format.h>

#include "base/error.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

using platform::PathComponent;
using platform::PathRules;

namespace {

// A root, a drive or share prefix, or a ".." step, by one rule set.
bool has_root_or_prefix(const PathRules& rules, std::string_view text) {
    if (rules.has_root(text) || rules.is_absolute(text)) return true;
    for (const auto& component : rules.components(text)) {
        if (component.kind == PathComponent::Kind::Root || component.kind == PathComponent::Kind::Prefix) return true;
    }
    return false;
}

bool has_parent_step(const PathRules& rules, std::string_view text) {
    for (const auto& component : rules.components(text)) {
        if (component.kind == PathComponent::Kind::Parent) return true;
    }
    return false;
}

bool is_full_path(std::string_view text) {
    return has_root_or_prefix(PathRules::native(), text) || has_root_or_prefix(PathRules::windows(), text);
}

// Throws the sentence for a folder named in project.json that leaves the project.
void check_inside(std::string_view relative, std::string_view what, std::string_view key) {
    if (stays_inside_folder(relative)) return;
    if (is_full_path(relative)) {
        fail("The {} \"{}\" in this project's project.json is a full path, but it must be a folder inside the "
             "project folder. Correct `{}` in .tolvane/project.json.",
             what, relative, key);
    }
    fail("The {} \"{}\" in this project's project.json climbs out of the project folder with \"..\". Correct `{}` "
         "in .tolvane/project.json.",
         what, relative, key);
}

}  // namespace

bool stays_inside_folder(std::string_view relative) {
    return !is_full_path(relative) && !has_parent_step(PathRules::native(), relative) &&
           !has_parent_step(PathRules::windows(), relative);
}

fs::path sessions_folder_path(const fs::path& project_dir, const ProjectMeta& meta) {
    check_inside(meta.sessions_folder, "sessions folder", "sessionsFolder");
    if (meta.sessions_folder.empty()) return project_dir;
    return project_dir / fs::path(meta.sessions_folder);
}

fs::path unit_folder_path(const fs::path& project_dir, const ProjectMeta& meta, std::string_view unit_folder) {
    fs::path sessions = sessions_folder_path(project_dir, meta);
    check_inside(unit_folder, "unit folder", "folder");
    if (unit_folder.empty()) fail("A unit of this project has no folder name. Correct `folder` in .tolvane/project.json.");
    return sessions / fs::path(std::string(unit_folder));
}

}  // namespace tolvane
