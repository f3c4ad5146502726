/*
 * Edits a project's record on disk and re-indexes its folder afterwards. An edit turns the project
 * id into a folder, loads the record, changes it in memory and finishes in write_and_walk. Stage
 * and status edits pass a lambda to update_project_meta, while add_unit runs the same steps
 * itself, as it also needs the folder path to create a directory. An exception thrown while
 * changing the record skips the write, so the file keeps its old content.
 */
#include "core/browse/project_edits.h"

#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "core/browse/project_paths.h"
#include "core/files/folders.h"
#include "core/index/projects.h"
#include "core/model/file_names.h"
#include "core/scan/project_marker.h"
#include "core/scan/root_walk.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

fs::path project_folder_of(Database& db, std::string_view id) {
    auto project = project_by_id(db, id);
    if (!project) throw Error("Project not found");
    return fs::path(project->first);
}

// Writes the record and brings the index in line with it.
void write_and_walk(Database& db, const fs::path& project_dir, const ProjectMeta& meta) {
    // The file goes first so that the walk meets the new record, not the old one.
    write_project_meta(project_dir, meta);
    index_root(db, project_dir, unix_seconds(), walk_always_continues);
}

std::string unit_label_for(const ProjectMeta& meta, const std::vector<Template>& templates, std::uint32_t n) {
    if (const Template* tmpl = find_template(templates, meta.template_id)) return unit_number_label(tmpl->num_style, n);
    // Pads to at least two digits: 3 gives "03", 12 gives "12" and 100 stays "100".
    return fmt::format("{:02}", n);
}

}  // namespace

void update_project_meta(Database& db, std::string_view id, const ProjectMetaChange& change) {
    const fs::path project_dir = project_folder_of(db, id);
    ProjectMeta meta = read_project_meta(project_dir);
    change(meta);
    write_and_walk(db, project_dir, meta);
}

void set_unit_stage(Database& db, std::string_view id, std::string_view folder, std::string_view stage) {
    update_project_meta(db, id, [&](ProjectMeta& meta) {
        for (auto& unit : meta.units) {
            if (unit.folder == folder) {
                unit.stage = std::string(stage);
                // Leaves only the lambda; update_project_meta still writes the record and walks
                // the folder.
                return;
            }
        }
        throw Error("Unit not found");
    });
}

void set_project_status(Database& db, std::string_view id, std::string_view status) {
    update_project_meta(db, id, [&](ProjectMeta& meta) { meta.status = std::string(status); });
}

void add_unit(Database& db, std::string_view id, std::string_view name, const std::vector<Template>& templates) {
    const std::string trimmed(trim_unicode(name));
    if (trimmed.empty()) throw Error("Give it a name");
    const fs::path project_dir = project_folder_of(db, id);
    ProjectMeta meta = read_project_meta(project_dir);

    // Taken from the list's length before the new unit joins it, so four existing units make this
    // one number 5.
    const auto n = static_cast<std::uint32_t>(meta.units.size() + 1);
    const std::string label = unit_label_for(meta, templates, n);
    const std::string folder = unit_folder_name(label, trimmed);

    const fs::path unit_dir = unit_folder_path(project_dir, meta, folder);
    create_folders(unit_dir);

    Unit unit;
    unit.number = label;
    unit.name = trimmed;
    unit.stage = first_unit_stage(meta.stages);
    unit.folder = folder;
    meta.units.push_back(std::move(unit));
    write_and_walk(db, project_dir, meta);
}

}  // namespace tolvane
