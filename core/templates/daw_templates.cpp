/*
 * Reads, checks, lists and rewrites the template records on disk, with the folder tree as the only
 * state. Loading walks two levels, DAW folder then id folder, turns each template.json into a
 * record, drops those that are unreadable, misfiled or without their session file, and sorts the
 * rest. Lookups by id or by DAW search that freshly loaded list, so each one costs a full walk.
 * Writing applies the same storability check as loading, and a change of default goes through
 * load, alter and write, one record at a time.
 */
#include "core/templates/daw_templates.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "base/error.h"
#include "base/record_fields.h"
#include "base/text.h"
#include "core/files/atomic_write.h"
#include "core/files/folders.h"
#include "core/files/paths.h"
#include "core/model/daw.h"
#include "platform/file_io.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// A record is a few hundred bytes; a larger one is not listed.
constexpr std::size_t kMaxDawTemplateRecordBytes = std::size_t{1} << 20;

TrackSpec decode_track(const JsonNode& node) {
    TrackSpec track;
    read_record(node, {
                          {"name", true, [&](const JsonNode& v) { track.name = v.as_string(); }},
                          {"color", false, [&](const JsonNode& v) { track.color = v.as_string(); }},
                          {"child", false, [&](const JsonNode& v) { track.child = v.as_bool(); }},
                      });
    return track;
}

ReaperSpec decode_spec(const JsonNode& node) {
    // Starts from the member initialisers of ReaperSpec, so a record without beatsPerBar keeps 4
    // because nothing assigns it.
    ReaperSpec spec;
    read_record(
        node,
        {
            {"sampleRate", true, [&](const JsonNode& v) { spec.sample_rate = read_unsigned<std::uint32_t>(v); }},
            {"tempo", true, [&](const JsonNode& v) { spec.tempo = v.as_number(); }},
            {"beatsPerBar", false, [&](const JsonNode& v) { spec.beats_per_bar = read_unsigned<std::uint32_t>(v); }},
            {"tracks", true,
             [&](const JsonNode& v) {
                 v.expect_array();
                 spec.tracks.clear();
                 for (std::size_t i = 0; i < v.size(); ++i) spec.tracks.push_back(decode_track(v.at(i)));
             }},
        });
    return spec;
}

// Null is accepted for reaper and source because to_json writes both keys even when they are
// unset. The path key has no entry here; read_template_in computes it from the folder the record
// was found in.
DawTemplate decode_template(const JsonNode& node) {
    DawTemplate tmpl;
    read_record(
        node,
        {
            {"id", true, [&](const JsonNode& v) { tmpl.id = v.as_string(); }},
            {"daw", true, [&](const JsonNode& v) { tmpl.daw = v.as_string(); }},
            {"name", true, [&](const JsonNode& v) { tmpl.name = v.as_string(); }},
            {"file", true, [&](const JsonNode& v) { tmpl.file = v.as_string(); }},
            {"isDefault", false, [&](const JsonNode& v) { tmpl.is_default = v.as_bool(); }},
            {"reaper", false,
             [&](const JsonNode& v) { tmpl.reaper = v.is_null() ? std::nullopt : std::optional(decode_spec(v)); }},
            {"source", false, [&](const JsonNode& v) { tmpl.source = read_optional_text(v); }},
            {"createdAt", true, [&](const JsonNode& v) { tmpl.created_at = v.as_string(); }},
        });
    return tmpl;
}

// Upper-case digits are refused, so an id has a single spelling and can be compared byte for byte
// with its folder's name.
bool is_template_id(std::string_view id) {
    return id.size() == 32 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// One name inside the template's folder: no step up or sideways, no root.
bool is_plain_file_name(std::string_view name) {
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // that character. "Song.rpp" and "..rpp" pass, while "..", "a/b" and the empty name do not.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The record in `folder`'s template.json, when it is readable and belongs
// exactly there.
std::optional<DawTemplate> read_template_in(const fs::path& folder) {
    std::optional<std::string> text;
    try {
        text = platform::read_file_if_present(folder / kDawTemplateFile, kMaxDawTemplateRecordBytes);
    } catch (const Error&) {
        return std::nullopt;  // unreadable: not listed
    }
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    DawTemplate tmpl;
    try {
        tmpl = parse_daw_template(*text);
    } catch (const Error&) {
        return std::nullopt;  // broken or foreign: not listed
    }
    // Has to come before the joins below: an absolute tmpl.file would replace the folder in the
    // path instead of being appended to it.
    if (!is_storable_daw_template(tmpl)) return std::nullopt;
    // A folder copied by hand under another name still carries the old id and is skipped. For a
    // listed record, daw_template_folder therefore leads back to the folder it was read from, and
    // a rewrite replaces that same record.
    if (folder.filename() != tmpl.id || folder.parent_path().filename() != tmpl.daw) return std::nullopt;
    const fs::path file = folder / tmpl.file;
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link counts as present even when its target
    // is gone, and a bundle folder counts as well as a file.
    if (!fs::exists(fs::symlink_status(file, ec))) return std::nullopt;
    tmpl.path = path_to_text(file);
    return tmpl;
}

// Lower-cases each name once instead of in every comparison. Within one DAW, a default "Zed" comes
// first, then "alpha", then "Beta".
void sort_templates(std::vector<DawTemplate>& templates) {
    std::vector<std::pair<std::string, DawTemplate>> keyed;
    keyed.reserve(templates.size());
    // Moving in the same call is sound: std::move is only a cast, and the lowered key is complete
    // before emplace_back builds the pair that empties tmpl.
    for (auto& tmpl : templates) keyed.emplace_back(unicode_lower(tmpl.name), std::move(tmpl));
    // Stable, so templates with equal keys keep the order in which the directory walk met them.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.daw != b.second.daw) return a.second.daw < b.second.daw;
        if (a.second.is_default != b.second.is_default) return a.second.is_default;
        return a.first < b.first;
    });
    templates.clear();
    for (auto& [key, tmpl] : keyed) templates.push_back(std::move(tmpl));
}

}  // namespace

void to_json(Json& out, const TrackSpec& track) {
    out = Json::object();
    out["name"] = track.name;
    out["color"] = track.color;
    out["child"] = track.child;
}

void to_json(Json& out, const ReaperSpec& spec) {
    out = Json::object();
    out["sampleRate"] = spec.sample_rate;
    // JSON has no notation for infinity or NaN.
    out["tempo"] = std::isfinite(spec.tempo) ? Json(spec.tempo) : Json(nullptr);
    out["beatsPerBar"] = spec.beats_per_bar;
    out["tracks"] = spec.tracks;
}

void to_json(Json& out, const DawTemplate& tmpl) {
    out = Json::object();
    out["id"] = tmpl.id;
    out["daw"] = tmpl.daw;
    out["name"] = tmpl.name;
    out["file"] = tmpl.file;
    out["isDefault"] = tmpl.is_default;
    out["reaper"] = json_or_null(tmpl.reaper);
    out["source"] = json_or_null(tmpl.source);
    out["createdAt"] = tmpl.created_at;
    // Also ends up in template.json, since the file text is made by this same function; there it
    // is only informative, as loading computes it again.
    out["path"] = tmpl.path;
}

ReaperSpec reaper_spec_from_json(const Json& value) {
    const JsonDocument doc = document_of(value);
    return decode_spec(doc.root());
}

DawTemplate parse_daw_template(std::string_view text) {
    const JsonDocument doc = JsonDocument::parse(text);
    return decode_template(doc.root());
}

std::string daw_template_file_text(const DawTemplate& tmpl) { return json_pretty(Json(tmpl)); }

bool is_storable_daw_template(const DawTemplate& tmpl) {
    return daw_from_key(tmpl.daw).has_value() && is_template_id(tmpl.id) && is_plain_file_name(tmpl.file);
}

fs::path daw_template_folder(const fs::path& templates_dir, const DawTemplate& tmpl) {
    return templates_dir / tmpl.daw / tmpl.id;
}

std::vector<DawTemplate> load_daw_templates(const fs::path& templates_dir) {
    std::vector<DawTemplate> templates;
    std::error_code ec;
    fs::directory_iterator daws(templates_dir, ec);
    // A missing templates folder gives an empty list, the normal state before the first template
    // is stored.
    if (ec) return templates;
    for (; daws != fs::directory_iterator(); daws.increment(ec)) {
        if (ec) break;
        // Separate from the outer code, so a stray file or an unreadable folder at the DAW level
        // skips only itself and the outer walk goes on.
        std::error_code list_ec;
        fs::directory_iterator entries(daws->path(), list_ec);
        if (list_ec) continue;
        for (; entries != fs::directory_iterator(); entries.increment(list_ec)) {
            if (list_ec) break;
            if (auto tmpl = read_template_in(entries->path())) templates.push_back(std::move(*tmpl));
        }
    }
    sort_templates(templates);
    return templates;
}

std::optional<DawTemplate> default_daw_template(const fs::path& templates_dir, std::string_view daw) {
    // Remembers the first match as the fallback while the search for a marked default continues.
    // With no template for the DAW it stays empty, and so does the answer.
    std::optional<DawTemplate> first;
    for (auto& tmpl : load_daw_templates(templates_dir)) {
        if (tmpl.daw != daw) continue;
        if (tmpl.is_default) return tmpl;
        if (!first) first = std::move(tmpl);
    }
    return first;
}

DawTemplate find_daw_template(const fs::path& templates_dir, std::string_view id) {
    for (auto& tmpl : load_daw_templates(templates_dir)) {
        if (tmpl.id == id) return tmpl;
    }
    throw Error("Template not found");
}

void set_default_daw_template(const fs::path& templates_dir, std::string_view id) {
    // Looked up before anything is written, so an unknown id throws with every record untouched.
    const DawTemplate chosen = find_daw_template(templates_dir, id);
    // The listing puts defaults first, so an old default is cleared before the chosen template is
    // marked. If a write fails in between, the DAW may have no default for a while, and
    // default_daw_template then falls back to the first in the list.
    for (auto& tmpl : load_daw_templates(templates_dir)) {
        if (tmpl.daw != chosen.daw) continue;
        const bool flag = tmpl.id == chosen.id;
        // With A as default and B chosen, A and B are rewritten and a third template C is left
        // alone.
        if (flag == tmpl.is_default) continue;
        tmpl.is_default = flag;
        write_daw_template(templates_dir, tmpl);
    }
}

void write_daw_template(const fs::path& templates_dir, const DawTemplate& tmpl) {
    // Checked before the path is built, because daw and id become folder names and file is joined
    // to them on loading.
    if (!is_storable_daw_template(tmpl))
        throw Error("This template can't be stored: its DAW, id or file name is not valid");
    const fs::path folder = daw_template_folder(templates_dir, tmpl);
    create_folders(folder);
    write_atomic(folder / kDawTemplateFile, daw_template_file_text(tmpl));
}

}  // namespace tolvane
