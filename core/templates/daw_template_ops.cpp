/*
 * Creates, changes and removes DAW templates, each with a folder for its session file and a
 * written record. A new one is either copied from an existing session or generated from a REAPER
 * spec; both ways build the record with new_record, and duplicating or making a starting session
 * builds on them. The session file is put in place before the record is written, so a failed copy
 * leaves no record pointing at it. The first template of a DAW becomes its default, and deleting a
 * default passes the role on.
 */
#include "core/templates/daw_template_ops.h"

#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/atomic_write.h"
#include "core/files/copy.h"
#include "core/files/folders.h"
#include "core/files/new_file.h"
#include "core/files/paths.h"
#include "core/model/daw.h"
#include "core/model/file_names.h"
#include "core/model/version.h"
#include "core/templates/first_session.h"
#include "core/templates/reaper_template.h"
#include "platform/random.h"
#include "platform/trash.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReaperKey = "reaper";

std::optional<DawKind> template_daw_of(const fs::path& source) {
    if (auto daw = daw_from_extension(source)) return daw;
    const auto extension = lower_extension(source);
    // These two are accepted by extension alone, compared without the dot, when daw_from_extension
    // gives nothing.
    if (extension == "band") return DawKind::GarageBand;
    if (extension == "logicx") return DawKind::Logic;
    return std::nullopt;
}

// The name a template gets from its file: the stem without its version.
std::string name_from_file(const std::string& file_name) {
    // Cuts at the last dot: `Song.final.rpp` gives `Song.final`, which then loses its version if
    // it has one. A name without a dot is used whole.
    const auto dot = file_name.rfind('.');
    return split_version(dot == std::string::npos ? file_name : file_name.substr(0, dot)).base;
}

bool daw_has_templates(const fs::path& templates_dir, std::string_view daw) {
    for (const auto& tmpl : load_daw_templates(templates_dir)) {
        if (tmpl.daw == daw) return true;
    }
    return false;
}

DawTemplate new_record(const fs::path& templates_dir, std::string_view daw, std::string name, std::string file) {
    DawTemplate tmpl;
    tmpl.id = uuid_v4_simple();
    tmpl.daw = std::string(daw);
    tmpl.name = std::move(name);
    tmpl.file = std::move(file);
    // Asked before the new record is written, so the template cannot find itself: the first one of
    // a DAW becomes the default and later ones do not.
    tmpl.is_default = !daw_has_templates(templates_dir, daw);
    tmpl.created_at = now_rfc3339();
    return tmpl;
}

fs::path create_template_folder(const fs::path& templates_dir, const DawTemplate& tmpl) {
    const fs::path folder = daw_template_folder(templates_dir, tmpl);
    create_folders(folder);
    return folder;
}

}  // namespace

DawTemplate import_daw_template(const fs::path& templates_dir, const fs::path& source, std::string_view name) {
    const auto daw = template_daw_of(source);
    if (!daw) throw Error("That isn't a session file Tolvane recognises");
    const auto file_name = file_name_of(source);
    if (!file_name) throw Error("No file name");
    const std::string file = path_to_text(*file_name);
    std::string chosen(trim_unicode(name));
    if (chosen.empty()) chosen = name_from_file(file);

    DawTemplate tmpl = new_record(templates_dir, daw_key(*daw), std::move(chosen), file);
    tmpl.source = path_to_text(source);
    const fs::path folder = create_template_folder(templates_dir, tmpl);
    with_context(fmt::format("copying {}", path_to_text(source)), [&] {
        std::error_code ec;
        // A session can be a folder, which is copied as a whole tree. If the test itself fails it
        // counts as false, and the file copy then meets the problem.
        if (fs::is_directory(source, ec)) copy_dir_all(source, folder / *file_name);
        else copy_file_keep_mtime(source, folder / *file_name);
    });
    write_daw_template(templates_dir, tmpl);
    tmpl.path = path_to_text(folder / *file_name);
    return tmpl;
}

DawTemplate create_reaper_template(const fs::path& templates_dir, std::string_view name, const ReaperSpec& spec) {
    const std::string trimmed(trim_unicode(name));
    if (trimmed.empty()) throw Error("Give the template a name");
    // Only the file name is sanitised; the template keeps the name as typed, so the two can
    // differ.
    DawTemplate tmpl = new_record(templates_dir, kReaperKey, trimmed, sanitize_file_name(trimmed) + ".rpp");
    tmpl.reaper = spec;
    const fs::path folder = create_template_folder(templates_dir, tmpl);
    write_new_file(folder / tmpl.file, write_template_rpp(spec));
    write_daw_template(templates_dir, tmpl);
    tmpl.path = path_to_text(folder / tmpl.file);
    return tmpl;
}

std::string make_daw_template(const fs::path& templates_dir, const fs::path& path) {
    auto daw = daw_from_extension(path);
    if (!daw) daw = daw_from_bundle(path);
    if (!daw) throw Error("Not a session file");
    // The DAW found here serves the name alone; import_daw_template works it out again from the
    // extension.
    const std::string name = fmt::format("{} starting session", daw_info(*daw).name);
    const DawTemplate tmpl = import_daw_template(templates_dir, path, name);
    // Takes the default over even when the DAW already has templates, which the import alone would
    // not do.
    set_default_daw_template(templates_dir, tmpl.id);
    return tmpl.name;
}

DawTemplate update_reaper_template(const fs::path& templates_dir, std::string_view id, std::string_view name,
                                   const ReaperSpec& spec) {
    DawTemplate tmpl = find_daw_template(templates_dir, id);
    // Saving writes the whole file anew from the spec, which would wipe out the contents of an
    // imported session.
    if (!tmpl.reaper) throw Error("This template came from a file. Open it in REAPER to change it.");
    tmpl.name = std::string(trim_unicode(name));
    tmpl.reaper = spec;
    // The file keeps the name it got at creation, even when the template's name changes, so
    // tmpl.file stays valid. write_atomic is used because the file already exists, unlike in
    // create_reaper_template.
    write_atomic(daw_template_folder(templates_dir, tmpl) / tmpl.file, write_template_rpp(spec));
    write_daw_template(templates_dir, tmpl);
    return tmpl;
}

void rename_daw_template(const fs::path& templates_dir, std::string_view id, std::string_view name) {
    DawTemplate tmpl = find_daw_template(templates_dir, id);
    tmpl.name = std::string(trim_unicode(name));
    write_daw_template(templates_dir, tmpl);
}

void delete_daw_template(const fs::path& templates_dir, std::string_view id) {
    const DawTemplate tmpl = find_daw_template(templates_dir, id);
    try {
        platform::trash_path(daw_template_folder(templates_dir, tmpl));
    } catch (const Error& e) {
        // Thrown before the default is touched, so a template that could not be moved keeps its
        // role.
        throw Error(
            fmt::format("The template couldn't be moved to the Trash, so it was left where it is ({}).", e.text()));
    }
    if (!tmpl.is_default) return;
    // The first remaining template of the same DAW in load order becomes the default; if there is
    // none, the DAW is left without one.
    for (const auto& rest : load_daw_templates(templates_dir)) {
        if (rest.daw != tmpl.daw) continue;
        set_default_daw_template(templates_dir, rest.id);
        return;
    }
}

DawTemplate duplicate_daw_template(const fs::path& templates_dir, std::string_view id) {
    const DawTemplate original = find_daw_template(templates_dir, id);
    const std::string name = fmt::format("{} copy", original.name);
    // Generated again from the spec rather than copied, so the session file is named after the
    // copy.
    if (original.reaper) return create_reaper_template(templates_dir, name, *original.reaper);
    DawTemplate copy = import_daw_template(templates_dir, fs::path(original.path), name);
    // The import recorded the original template's own file as the source. The original's source is
    // put back, which takes a second write of the record.
    copy.source = original.source;
    write_daw_template(templates_dir, copy);
    return copy;
}

}  // namespace tolvane
