/*
 * Builds the folders and the metadata of a new library project with one first unit. The folders
 * are made on disk and recorded in the journal, while the metadata is just returned: the caller
 * writes it once the sessions are in place. An adopted folder uses the metadata function alone.
 */
#include "core/organize/library_project.h"

#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "core/files/paths.h"
#include "core/files/folders.h"
#include "core/journal/file_ops.h"
#include "core/model/file_names.h"
#include "core/templates/project_folder.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {}  // namespace

// Each call draws a new id and creation time, so call it once per project and keep the result.
ProjectMeta organize_project_meta(const Template& tmpl, std::string_view name, std::string_view client,
                                  std::vector<Unit> units, std::string_view daw,
                                  const std::optional<std::string>& layout) {
    ProjectMeta meta;
    meta.schema = 1;
    meta.id = uuid_v4_hyphenated();
    meta.name = name;
    meta.client = client;
    meta.category = tmpl.category;
    meta.kind = tmpl.kind;
    meta.status = kDefaultProjectStatus;
    meta.due = std::nullopt;
    meta.sample_rate = tmpl.default_sample_rate;
    meta.bit_depth = tmpl.default_bit_depth;
    meta.frame_rate = tmpl.default_frame_rate;
    meta.loudness = tmpl.default_loudness;
    meta.template_id = tmpl.id;
    meta.unit_label = tmpl.unit_label;
    // An adopted project has its sessions in its own folder, not in a subfolder from the template.
    meta.sessions_folder = layout == kAdoptedLayout ? std::string() : tmpl.sessions_folder;
    meta.stages = tmpl.stages;
    meta.units = std::move(units);
    meta.daw = std::string(daw);
    meta.created_at = now_rfc3339();
    meta.notes = "";
    meta.layout = layout;
    return meta;
}

LibraryProject create_library_project(Journal& journal, const fs::path& library_root, const Template& tmpl,
                                      std::string_view name, std::string_view client, std::string_view daw) {
    LibraryProject project;
    project.project_dir = project_folder_path(library_root, client, name, tmpl, std::nullopt);
    const auto parent = parent_folder(project.project_dir);
    // The folders above the project are recorded apart from the project's own tree.
    journal_create_dirs(journal, parent && !parent->empty() ? *parent : library_root);
    // The op below stores the path as text, so this check precedes the folder's creation.
    require_text_path(project.project_dir);
    create_folders(project.project_dir);
    // One op stands for the whole tree; the template's folders get none of their own.
    journal_record(journal, CreateTreeOp{path_to_text(project.project_dir)});
    for (const auto& folder : tmpl.folders) create_folders(project.project_dir / folder);

    const std::string number = unit_number_label(tmpl.num_style, 1);
    const std::string unit_folder = unit_folder_name(number, name);
    // The unit folder is not made here, because a moved folder may take this very path.
    project.unit_dir = project.project_dir / tmpl.sessions_folder / unit_folder;
    Unit unit{number, std::string(name), first_unit_stage(tmpl.stages), unit_folder};
    project.meta = organize_project_meta(tmpl, name, client, {std::move(unit)}, daw, std::nullopt);
    return project;
}

}  // namespace tolvane
