/*
 * Turns the JSON text of a project's metadata into a ProjectMeta and back, and builds the number
 * labels, folder names and starting stage of its units. Reading walks the root object's members
 * once, filling fields as keys turn up and noting the required ones; missing keys are looked for
 * after each walk, for a unit before the root. Other keys that do not turn up leave the field's
 * default. Writing goes through the to_json overloads, which the pretty and compact forms share,
 * so a key has to be added in both directions to survive a round trip.
 */
#include "core/model/project_meta.h"

#include "base/json.h"
#include "core/model/file_names.h"

#include <limits>

#include <fmt/format.h>

namespace tolvane {

namespace {

// A null ends as an empty optional, the same as a key that is not there, whose field is never
// assigned.
std::optional<std::string> optional_text(const JsonNode& node) {
    if (node.is_null()) return std::nullopt;
    return node.as_string();
}

template <typename T>
std::optional<T> optional_unsigned(const JsonNode& node) {
    // The bound handed to as_unsigned is T's own largest value, 65535 for the 16-bit bitDepth, so
    // the bound and the cast have to name the same type.
    if (node.is_null()) return std::nullopt;
    return static_cast<T>(node.as_unsigned(std::numeric_limits<T>::max()));
}

// Required keys are reported in the record's own order, after the whole
// object was read, so a wrong value earlier in the text is reported first.
void require_seen(const JsonNode& object, const std::vector<std::string_view>& required,
                  const std::vector<std::string_view>& seen) {
    for (auto key : required) {
        bool found = false;
        for (auto s : seen) found = found || s == key;
        // Raised on the object that lacks the key. With `name` and `folder` both missing, `name`
        // is reported, being earlier in `required`.
        if (!found) throw object.error(fmt::format("missing field `{}`", key));
    }
}

Unit parse_unit(const JsonNode& node) {
    Unit unit;
    // Holds views, not copies, so the names pushed below are literals that outlive the walk; `key`
    // is only a reference lent to the callback.
    std::vector<std::string_view> seen;
    node.for_each_member([&](const std::string& key, const JsonNode& value) {
        if (key == "number") {
            unit.number = value.as_string();
            seen.push_back("number");
        } else if (key == "name") {
            unit.name = value.as_string();
            seen.push_back("name");
        } else if (key == "stage") {
            unit.stage = value.as_string();
            seen.push_back("stage");
        } else if (key == "folder") {
            unit.folder = value.as_string();
            seen.push_back("folder");
        }
    });
    require_seen(node, {"number", "name", "stage", "folder"}, seen);
    return unit;
}

}  // namespace

ProjectMeta parse_project_meta(std::string_view json_text) {
    const JsonDocument doc = JsonDocument::parse(json_text);
    const JsonNode root = doc.root();
    ProjectMeta meta;
    std::vector<std::string_view> seen;

    root.for_each_member([&](const std::string& key, const JsonNode& value) {
        auto mark = [&](std::string_view name) { seen.push_back(name); };
        if (key == "schema") {
            // Not noted as seen: a record without `schema` keeps the default 1.
            meta.schema = static_cast<std::uint32_t>(value.as_unsigned(std::numeric_limits<std::uint32_t>::max()));
        } else if (key == "id") {
            meta.id = value.as_string();
            mark("id");
        } else if (key == "name") {
            meta.name = value.as_string();
            mark("name");
        } else if (key == "client") {
            meta.client = value.as_string();
            mark("client");
        } else if (key == "category") {
            meta.category = value.as_string();
            mark("category");
        } else if (key == "kind") {
            meta.kind = optional_text(value);
        } else if (key == "status") {
            // Has a default but is not optional: without the key it stays "Active", while a null
            // goes to as_string like any other value.
            meta.status = value.as_string();
        } else if (key == "due") {
            meta.due = optional_text(value);
        } else if (key == "sampleRate") {
            meta.sample_rate = optional_unsigned<std::uint32_t>(value);
        } else if (key == "bitDepth") {
            meta.bit_depth = optional_unsigned<std::uint16_t>(value);
        } else if (key == "frameRate") {
            meta.frame_rate = optional_text(value);
        } else if (key == "loudness") {
            meta.loudness = optional_text(value);
        } else if (key == "template") {
            meta.template_id = value.as_string();
            mark("template");
        } else if (key == "unitLabel") {
            meta.unit_label = value.as_string();
            mark("unitLabel");
        } else if (key == "sessionsFolder") {
            meta.sessions_folder = value.as_string();
        } else if (key == "stages") {
            value.expect_array();
            for (std::size_t i = 0; i < value.size(); ++i) meta.stages.push_back(value.at(i).as_string());
        } else if (key == "units") {
            value.expect_array();
            for (std::size_t i = 0; i < value.size(); ++i) {
                JsonNode unit = value.at(i);
                // Checked here because parse_unit goes straight to walking members.
                unit.expect_object();
                meta.units.push_back(parse_unit(unit));
            }
        } else if (key == "daw") {
            meta.daw = optional_text(value);
        } else if (key == "createdAt") {
            meta.created_at = value.as_string();
            mark("createdAt");
        } else if (key == "notes") {
            meta.notes = value.as_string();
        } else if (key == "layout") {
            meta.layout = optional_text(value);
        }
        // Any other key is skipped: a newer writer's additions are not kept.
    });

    // These seven are the keys marked above. The two lists must agree: a key required here but
    // never marked would make every record fail.
    require_seen(root, {"id", "name", "client", "category", "template", "unitLabel", "createdAt"}, seen);
    return meta;
}

void to_json(Json& out, const Unit& unit) {
    out = Json::object();
    out["number"] = unit.number;
    out["name"] = unit.name;
    out["stage"] = unit.stage;
    out["folder"] = unit.folder;
}

void to_json(Json& out, const ProjectMeta& meta) {
    out = Json::object();
    out["schema"] = meta.schema;
    out["id"] = meta.id;
    out["name"] = meta.name;
    out["client"] = meta.client;
    out["category"] = meta.category;
    out["kind"] = json_or_null(meta.kind);
    out["status"] = meta.status;
    out["due"] = json_or_null(meta.due);
    out["sampleRate"] = json_or_null(meta.sample_rate);
    out["bitDepth"] = json_or_null(meta.bit_depth);
    out["frameRate"] = json_or_null(meta.frame_rate);
    out["loudness"] = json_or_null(meta.loudness);
    out["template"] = meta.template_id;
    out["unitLabel"] = meta.unit_label;
    out["sessionsFolder"] = meta.sessions_folder;
    out["stages"] = meta.stages;
    out["units"] = meta.units;
    out["daw"] = json_or_null(meta.daw);
    out["createdAt"] = meta.created_at;
    out["notes"] = meta.notes;
    // Left out instead of written as null; the reader takes both as absent.
    if (meta.layout) out["layout"] = *meta.layout;
}

std::string project_meta_pretty(const ProjectMeta& meta) { return json_pretty(Json(meta)); }

std::string project_meta_compact(const ProjectMeta& meta) { return json_compact(Json(meta)); }

std::string unit_number_label(std::string_view num_style, std::uint32_t n) {
    std::string_view prefix;
    if (num_style == "cue") prefix = "1M";
    else if (num_style == "episode") prefix = "E";
    else if (num_style == "chapter") prefix = "Ch";
    // Two digits are a minimum: 3 gives "03" and 120 gives "120". A style not listed above leaves
    // the prefix empty.
    return fmt::format("{}{:02}", prefix, n);
}

// Only the name is cleaned. The number goes in as it stands, so it has to be fit for a folder name
// already.
std::string unit_folder_name(std::string_view number, std::string_view name) {
    return fmt::format("{} {}", number, sanitize_file_name(name));
}

std::string first_unit_stage(const std::vector<std::string>& stages) {
    return stages.empty() ? std::string(kDefaultProjectStatus) : stages.front();
}

}  // namespace tolvane
