/*
 * Turns a creation request into a project on disk and in the index. Input is read from JSON
 * untrimmed, then the template, name and client are checked before any folder is made. Folders
 * come next, then one session per unit, or a single session for the whole project when no unit is
 * left. The metadata is written last from what was really created, and only then is the folder
 * indexed. Settings missing from the request fall back to the template's defaults.
 */
#include "core/templates/project_creation.h"

#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/record_fields.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/files/folders.h"
#include "core/model/daw.h"
#include "core/model/file_names.h"
#include "core/model/project_meta.h"
#include "core/scan/project_marker.h"
#include "core/scan/root_walk.h"
#include "core/templates/first_session.h"
#include "core/templates/project_folder.h"
#include "platform/random.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The session template to copy, checked to exist; none for none or "".
std::optional<fs::path> session_template(const std::optional<std::string>& given) {
    if (!given || given->empty()) return std::nullopt;
    const fs::path path(*given);
    std::error_code ec;
    // With the error code form, a path that can't be examined counts as not found rather than
    // throwing the system's own error.
    if (!fs::exists(path, ec)) {
        throw Error(fmt::format("The session template {} was not found", shorten_for_message(*given)));
    }
    return path;
}

// The catalogue entry whose key is exactly the given text (no optional
// kind here: GCC 12 takes one for uninitialised after inlining).
const DawInfo* recognised_daw(const std::optional<std::string>& key) {
    // An unknown key is treated like no key: no session is made and the metadata gets no DAW, but
    // the project is still created.
    if (!key) return nullptr;
    for (const DawInfo& info : daw_catalog()) {
        if (info.key == *key) return &info;
    }
    return nullptr;
}

// With 44100 given and 48000 in the template the answer is 44100; with neither, it is last.
template <typename T>
T or_else(const std::optional<T>& given, const std::optional<T>& fallback, T last) {
    return given ? *given : fallback ? *fallback : last;
}

// Without a last value the result may stay empty. A given empty text still counts as given and
// hides the fallback.
template <typename T>
std::optional<T> or_else(const std::optional<T>& given, const std::optional<T>& fallback) {
    return given ? given : fallback;
}

}  // namespace

CreateProjectInput create_project_input_from_json(const Json& value) {
    const JsonDocument doc = document_of(value);
    CreateProjectInput input;
    read_record(
        doc.root(),
        {
            {"root", true, [&](const JsonNode& v) { input.root = v.as_string(); }},
            {"templateId", true, [&](const JsonNode& v) { input.template_id = v.as_string(); }},
            {"name", true, [&](const JsonNode& v) { input.name = v.as_string(); }},
            {"client", true, [&](const JsonNode& v) { input.client = v.as_string(); }},
            {"kind", false, [&](const JsonNode& v) { input.kind = read_optional_text(v); }},
            {"sampleRate", false,
             [&](const JsonNode& v) { input.sample_rate = read_optional_unsigned<std::uint32_t>(v); }},
            {"bitDepth", false, [&](const JsonNode& v) { input.bit_depth = read_optional_unsigned<std::uint16_t>(v); }},
            {"frameRate", false, [&](const JsonNode& v) { input.frame_rate = read_optional_text(v); }},
            {"loudness", false, [&](const JsonNode& v) { input.loudness = read_optional_text(v); }},
            {"daw", false, [&](const JsonNode& v) { input.daw = read_optional_text(v); }},
            {"dawTemplate", false, [&](const JsonNode& v) { input.daw_template = read_optional_text(v); }},
            {"units", false,
             [&](const JsonNode& v) {
                 v.expect_array();
                 // Blank entries are kept here; create_project skips them when it numbers the
                 // units.
                 input.units.clear();
                 for (std::size_t i = 0; i < v.size(); ++i) input.units.push_back(v.at(i).as_string());
             }},
            {"due", false, [&](const JsonNode& v) { input.due = read_optional_text(v); }},
        });
    return input;
}

void to_json(Json& out, const CreatedProject& project) {
    out = Json::object();
    out["id"] = project.id;
    out["path"] = project.path;
}

CreatedProject create_project(Database& db, const std::vector<Template>& templates, const CreateProjectInput& input) {
    const Template* tmpl = find_template(templates, input.template_id);
    if (!tmpl) throw Error(fmt::format("Unknown template {}", shorten_for_message(input.template_id)));
    const std::string name(trim_unicode(input.name));
    if (name.empty()) throw Error("Give the project a name");
    const std::string client(trim_unicode(input.client));
    if (client.empty()) throw Error("Choose or type a client or artist");

    // Views the text inside input, which outlives every use here. Only a kind from the request
    // reaches the folder path; the template's own kind is used for the metadata alone.
    const std::optional<std::string_view> kind =
        input.kind ? std::optional<std::string_view>(*input.kind) : std::nullopt;
    const fs::path project_dir = project_folder_path(fs::path(input.root), client, name, *tmpl, kind);
    for (const auto& folder : tmpl->folders) {
        const fs::path path = project_dir / folder;
        with_context(fmt::format("creating {}", path_to_text(path)), [&] { create_folders(path); });
    }
    // Created on its own because nothing requires the template's folder list to include it.
    const fs::path sessions_dir = project_dir / tmpl->sessions_folder;
    create_folders(sessions_dir);

    const DawInfo* daw = recognised_daw(input.daw);
    const std::optional<fs::path> daw_template = session_template(input.daw_template);
    // The type is spelled out because the literal 48000 is an int and would clash with the
    // std::uint32_t deduced from the optionals.
    const std::uint32_t sample_rate = or_else<std::uint32_t>(input.sample_rate, tmpl->default_sample_rate, 48000);
    const std::string stage = first_unit_stage(tmpl->stages);

    std::vector<Unit> units;
    for (const auto& given : input.units) {
        const std::string unit_name(trim_unicode(given));
        // Skipped before numbering, so blanks leave no gap: "Intro", " " and "Outro" get the
        // numbers 1 and 2.
        if (unit_name.empty()) continue;
        // units holds just the units finished so far, so its size plus one is the next number.
        const std::string number = unit_number_label(tmpl->num_style, static_cast<std::uint32_t>(units.size() + 1));
        const std::string folder = unit_folder_name(number, unit_name);
        const fs::path unit_dir = sessions_dir / folder;
        create_folders(unit_dir);
        for (const auto& sub : tmpl->unit_subfolders) create_folders(unit_dir / sub);
        // The result is ignored on purpose: a DAW whose format can't be written leaves the unit
        // folder without a session, which is no error. The name is cleaned because it becomes part
        // of a file name.
        if (daw) create_initial_session(unit_dir, sanitize_file_name(unit_name), daw->kind, daw_template, sample_rate);
        // Keeps the typed name beside the folder name, as the two can differ once the number is
        // added.
        units.push_back(Unit{number, unit_name, stage, folder});
    }
    // Also reached when units were given but all were blank. The session then sits directly in the
    // sessions folder under the project's name.
    if (units.empty() && daw) {
        create_initial_session(sessions_dir, sanitize_file_name(name), daw->kind, daw_template, sample_rate);
    }

    ProjectMeta meta;
    meta.schema = 1;
    meta.id = uuid_v4_hyphenated();
    meta.name = name;
    meta.client = client;
    meta.category = tmpl->category;
    meta.kind = or_else(input.kind, tmpl->kind);
    meta.status = kDefaultProjectStatus;
    // Unlike the fields merged by or_else, an empty due text is stored as none.
    meta.due = input.due && !input.due->empty() ? input.due : std::nullopt;
    // The same resolved rate that was passed to the sessions, so the metadata agrees with the
    // generated files.
    meta.sample_rate = sample_rate;
    meta.bit_depth = or_else(input.bit_depth, tmpl->default_bit_depth);
    meta.frame_rate = or_else(input.frame_rate, tmpl->default_frame_rate);
    meta.loudness = or_else(input.loudness, tmpl->default_loudness);
    meta.template_id = tmpl->id;
    meta.unit_label = tmpl->unit_label;
    meta.sessions_folder = tmpl->sessions_folder;
    meta.stages = tmpl->stages;
    meta.units = std::move(units);
    // Taken from the catalogue entry, so an unrecognised key from the request is not stored.
    meta.daw = daw ? std::optional<std::string>(daw->key) : std::nullopt;
    meta.created_at = now_rfc3339();
    meta.notes = "";
    meta.layout = std::nullopt;

    // Written before indexing so that the walk finds the record on disk. The walk starts at the
    // new project's folder, not at the whole root.
    write_project_meta(project_dir, meta);
    index_root(db, project_dir, unix_seconds(), walk_always_continues);
    return CreatedProject{meta.id, path_to_text(project_dir)};
}

}  // namespace tolvane
