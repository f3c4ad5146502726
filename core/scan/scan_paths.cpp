/*
 * Decides which folders a walk enters and which project a path belongs to, and fills the index row
 * of a session. The skip decision starts from the folder's name and looks further only for names
 * on a fixed list. The project lookup climbs parent folders to the nearest marker, and its result
 * feeds the row builders, which find the unit folder by comparing path components. A row can be
 * built from a whole path or from a folder prepared once; both ways share the helpers for name,
 * size and time, so that their rows agree. No state is kept between calls.
 */
#include "core/scan/scan_paths.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "base/error.h"
#include "base/text.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/journal/project_lookup.h"
#include "core/model/version.h"
#include "core/scan/project_marker.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;
using platform::PathComponent;
using platform::PathRules;

namespace {

// Folder names (lower-cased) of media, sample, plug-in and backup stores:
// walked only when a project lives in or right below them.
constexpr std::array<std::string_view, 32> kNonProjectFolderNames = {
    "node_modules",
    "audio files",
    "bounced files",
    "rendered files",
    "fade files",
    "video files",
    "session file backups",
    "backup",
    "backups",
    "history",
    "autosaves",
    "samples",
    "recorded",
    "media",
    "peaks",
    "ableton project info",
    "library",
    "applications",
    ".trash",
    "sample packs",
    "splice",
    "native instruments",
    "kontakt",
    "spitfire",
    "plug-ins",
    "plugins",
    "vst",
    "vst3",
    "components",
    "presets",
    "impulse responses",
    "photos library.photoslibrary",
};

// Compares whole names exactly, so the caller must lower-case first: "Samples" as it stands would
// not match, nor would "samples 2".
bool is_non_project_name(std::string_view lower_name) {
    return std::find(kNonProjectFolderNames.begin(), kNonProjectFolderNames.end(), lower_name) !=
           kNonProjectFolderNames.end();
}

std::vector<PathComponent> components_of(const fs::path& path) { return PathRules::native().components(path.native()); }

// The size test must come first: for a shorter `text` the subtraction would wrap around and
// substr() would throw.
bool ends_with(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// `listed` tells a folder that could not be opened from one without a project, since both return
// false. Links are passed over, so a project reached only through a link does not count.
bool has_project_subfolder(const fs::path& folder, bool& listed) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    listed = !ec;
    if (ec) return false;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        std::error_code type_ec;
        if (it->is_symlink(type_ec) || !it->is_directory(type_ec)) continue;
        if (holds_project_marker(it->path())) return true;
    }
    return false;
}

// A session lies in a unit folder when it is at least two levels inside the
// project's sessions folder: <project>/<sessions folder>/<unit>/.../file.
// `folder` holds the components of the folder the session lies in.
std::optional<std::string> unit_folder_of(const std::vector<PathComponent>& folder,
                                          const std::vector<PathComponent>& project, const ProjectMeta& meta) {
    // With a project of 4 components, index 4 is the first folder below it and index 5 the unit,
    // so `folder` needs at least 6. A session directly in the sessions folder gives 5 and has no
    // unit. The project's own components are not compared here, so `folder` must already lie
    // inside the project.
    if (folder.size() >= project.size() + 2 && folder[project.size()].text == meta.sessions_folder) {
        return to_valid_utf8(folder[project.size() + 1].text);
    }
    return std::nullopt;
}

void name_session_row(SessionRow& row, std::string_view name, DawKind kind) {
    row.daw = std::string(daw_key(kind));
    row.name = to_valid_utf8(name);
    // `name` keeps the extension, but the version is split from the stem: for "Mix.als" only "Mix"
    // is split.
    auto split = split_version(path_to_text(fs::path(name).stem()));
    row.base_name = std::move(split.base);
    row.version = split.version;
}

// A bundle folder's time is the newest of what it holds.
void measure_session_row(SessionRow& row, const fs::path& path, const std::optional<platform::FileFacts>& facts) {
    if (facts && facts->type == platform::EntryType::Folder) {
        row.size = 0;
        row.modified = tree_modified_secs(path);
    } else {
        // Without facts both values are 0. An entry that is neither file nor folder also has size
        // 0, but keeps its time when that is positive.
        row.size = facts && facts->type == platform::EntryType::File ? facts->size : 0;
        row.modified = facts && facts->modified_secs > 0 ? facts->modified_secs : 0;
    }
}

}  // namespace

std::vector<fs::path> root_paths(const std::vector<Root>& roots) {
    std::vector<fs::path> out;
    out.reserve(roots.size());
    for (const auto& root : roots) out.emplace_back(root.path);
    return out;
}

std::vector<fs::path> library_root_paths(const std::vector<Root>& roots) {
    std::vector<fs::path> out;
    for (const auto& root : roots) {
        if (root.kind == kRootKindLibrary) out.emplace_back(root.path);
    }
    return out;
}

std::optional<fs::path> deepest_root_of(const fs::path& path, const std::vector<fs::path>& roots) {
    std::optional<fs::path> best;
    std::size_t best_depth = 0;
    for (const auto& root : roots) {
        if (!path_is_within(path, root)) continue;
        const std::size_t depth = components_of(root).size();
        // When roots of 2 and 4 components both hold the path, the one with 4 wins in either
        // order; `>=` lets a second one with 4 replace the first.
        if (!best || depth >= best_depth) {
            best = root;
            best_depth = depth;
        }
    }
    return best;
}

bool skip_folder(const fs::path& folder, const std::vector<fs::path>& library_roots) {
    const auto name = file_name_of(folder);
    // A path without a final name is passed on with an empty name, which fits none of the name
    // rules, so it is not skipped.
    return skip_named_folder(folder, name ? std::string_view(name->native()) : std::string_view(), library_roots);
}

bool skip_named_folder(const fs::path& folder, std::string_view raw_name, const std::vector<fs::path>& library_roots) {
    const std::string name = unicode_lower(to_valid_utf8(raw_name));
    // These names are refused before the marker and the library roots are looked at, so neither
    // can open such a folder.
    if (name.starts_with('.') || ends_with(name, ".app") || name == "tolvane backups") return true;
    if (!is_non_project_name(name)) return false;
    if (holds_project_marker(folder)) return false;
    if (auto root = deepest_root_of(folder, library_roots)) {
        // The root holds the folder, so the subtraction cannot wrap. With a library root of 3
        // components, a folder of 5 is 2 below and may be walked, while one of 6 depends on the
        // listing further down.
        const std::size_t below = components_of(folder).size() - components_of(*root).size();
        if (below <= 2 && !project_dir_holding(folder)) return false;
    }
    bool listed = false;
    const bool project_inside = has_project_subfolder(folder, listed);
    if (!listed) return true;
    return !project_inside;
}

bool is_hidden_under_root(const fs::path& path, const std::vector<fs::path>& roots) {
    auto parts = components_of(path);
    std::size_t first = 0;
    if (auto root = deepest_root_of(path, roots)) first = components_of(*root).size();
    if (parts.empty()) return false;
    // Starting at the root's depth keeps a root that itself lies under a dot folder visible, and
    // `i + 1` leaves out the path's own name. With the root /x/.m, the path /x/.m/a.als is not
    // hidden, but /x/.m/.t/a.als is.
    for (std::size_t i = first; i + 1 < parts.size(); ++i) {
        if (parts[i].kind == PathComponent::Kind::Name && parts[i].text.starts_with('.')) return true;
    }
    return false;
}

std::optional<EnclosingProject> find_project_for_path(const fs::path& path) {
    fs::path current = path;
    while (true) {
        if (holds_project_marker(current)) {
            try {
                return EnclosingProject{current, read_project_meta(current)};
            } catch (const Error&) {
                // Climbing on would assign the path to an outer project although it lies in a
                // nearer one.
                return std::nullopt;
            }
        }
        auto parent = parent_folder(current);
        if (!parent || parent->empty()) return std::nullopt;
        current = std::move(*parent);
    }
}

SessionRow build_session_row(const fs::path& path, DawKind kind, const EnclosingProject* project) {
    return build_session_row(path, kind, project, platform::file_facts(path));
}

SessionRow build_session_row(const fs::path& path, DawKind kind, const EnclosingProject* project,
                             const std::optional<platform::FileFacts>& facts) {
    SessionRow row;
    row.path = path_to_text(path);
    const auto name = file_name_of(path);
    name_session_row(row, name ? std::string_view(name->native()) : std::string_view(), kind);
    const auto dir = parent_folder(path);
    row.dir = dir ? path_to_text(*dir) : std::string();
    measure_session_row(row, path, facts);
    if (project) {
        row.project_id = project->second.id;
        auto folder = components_of(path);
        // The session's own name is dropped so that only its folder is compared; pop_back() on an
        // empty vector would be undefined.
        if (!folder.empty()) {
            folder.pop_back();
            row.unit_folder = unit_folder_of(folder, components_of(project->first), project->second);
        }
    }
    return row;
}

SessionFolder session_folder(const fs::path& folder, const EnclosingProject* project) {
    SessionFolder out;
    out.path = folder;
    out.dir = path_to_text(folder);
    if (project) {
        out.project_id = project->second.id;
        // Here the path is already the folder the sessions lie in, so no component is dropped as
        // it is for a whole session path.
        out.unit_folder = unit_folder_of(components_of(folder), components_of(project->first), project->second);
    }
    return out;
}

SessionRow build_session_row(const SessionFolder& folder, const std::string& name, DawKind kind,
                             const std::optional<platform::FileFacts>& facts) {
    SessionRow row;
    // The folder's text and the name, as path_to_text(folder.path / name)
    // spells them, without taking the path apart for every file.
    row.path.reserve(folder.dir.size() + 1 + name.size());
    row.path = folder.dir;
    const auto rules = platform::PathRules::native();
    // A folder text such as "/" already ends in a separator and gets no second one; "/a" and
    // "b.als" become "/a/b.als".
    if (!row.path.empty() && !rules.is_separator(row.path.back())) row.path += rules.preferred_separator();
    row.path += to_valid_utf8(name);
    name_session_row(row, name, kind);
    row.dir = folder.dir;
    // Only a bundle is looked into, so only it needs its whole path.
    const bool bundle = facts && facts->type == platform::EntryType::Folder;
    measure_session_row(row, bundle ? folder.path / name : fs::path(), facts);
    row.project_id = folder.project_id;
    row.unit_folder = folder.unit_folder;
    return row;
}

std::int64_t tree_modified_secs(const fs::path& path) {
    constexpr int kLevels = 3;
    // The folder's own time is the starting value, so a bundle that cannot be listed still has
    // one.
    std::int64_t newest = file_modified_secs(path);
    std::error_code ec;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
    if (ec) return newest;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        // An error midway ends the walk with the newest time found so far.
        if (ec) break;
        std::error_code type_ec;
        const bool link = it->is_symlink(type_ec);
        if (!link && it->is_regular_file(type_ec)) newest = std::max(newest, file_modified_secs(it->path()));
        // Entries directly in `path` have depth 0. A folder at depth 2 gives 2 + 1 >= 3 and is not
        // entered, so files at depths 0 to 2 count.
        if (!link && it->is_directory(type_ec) && it.depth() + 1 >= kLevels) it.disable_recursion_pending();
    }
    return newest;
}

}  // namespace tolvane
