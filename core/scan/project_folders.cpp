/*
 * Lists a project's folders two levels deep as texts relative to the project. project_folders
 * looks up the project's path by id, takes the first level from subfolder_names and puts the
 * subfolder_paths of each name right behind it. Each level is sorted on its own, so children stay
 * with their parent.
 */
#include "core/scan/project_folders.h"

#include <algorithm>

#include "base/error.h"
#include "core/files/paths.h"
#include "core/index/projects.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Names of the entries of `folder` that are folders (links followed).
std::vector<std::string> folder_entries(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A failure while listing ends the loop and keeps the names found so far.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        // A separate error code, so that one entry whose type cannot be read is skipped without
        // ending the listing.
        std::error_code type_ec;
        if (!it->is_directory(type_ec)) continue;
        names.push_back(path_to_text(it->path().filename()));
    }
    return names;
}

}  // namespace

std::vector<std::string> subfolder_names(const fs::path& folder, std::string_view excluded) {
    std::vector<std::string> names;
    for (auto& name : folder_entries(folder)) {
        if (name.starts_with('.') || name == excluded) continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> subfolder_paths(const fs::path& folder, std::string_view parent) {
    std::vector<std::string> paths;
    for (const auto& name : folder_entries(folder)) {
        std::string path = std::string(parent) + "/" + name;
        // Looks at the joined text: "Audio/.cache" is dropped, while "Audio/v1.2" stays.
        if (path.find("/.") != std::string::npos) continue;
        paths.push_back(std::move(path));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::string> project_folders(Database& db, std::string_view project_id) {
    auto project = project_by_id(db, project_id);
    if (!project) throw Error("Project not found");
    const fs::path folder(project->first);
    std::vector<std::string> answer;
    // The sessions folder is left out at this level only; a folder of the same name further down
    // is listed.
    for (const auto& name : subfolder_names(folder, project->second.sessions_folder)) {
        answer.push_back(name);
        for (auto& inner : subfolder_paths(folder / name, name)) answer.push_back(std::move(inner));
    }
    return answer;
}

}  // namespace tolvane
