#pragma once
// A project's metadata record and its units. The record lives pretty-printed
// in the project's project.json (the authority) and compact in the index.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

inline constexpr std::string_view kDefaultSessionsFolder = "02_Sessions";
inline constexpr std::string_view kDefaultProjectStatus = "Active";

// One unit of a project: a song, a cue, an episode, a chapter.
struct Unit {
    std::string number;  // label made by unit_number_label, e.g. "03", "1M03"
    std::string name;
    std::string stage;
    std::string folder;  // folder inside the sessions folder: number, a space, the cleaned name

    bool operator==(const Unit&) const = default;
};

struct ProjectMeta {
    std::uint32_t schema = 1;
    std::string id;  // hyphenated UUID v4
    std::string name;
    std::string client;
    std::string category;
    std::optional<std::string> kind;
    std::string status{kDefaultProjectStatus};
    std::optional<std::string> due;  // year-month-day
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint16_t> bit_depth;
    std::optional<std::string> frame_rate;
    std::optional<std::string> loudness;
    std::string template_id;  // the JSON key is "template"
    std::string unit_label;
    std::string sessions_folder{kDefaultSessionsFolder};
    std::vector<std::string> stages;
    std::vector<Unit> units;
    std::optional<std::string> daw;
    std::string created_at;  // RFC 3339, kept as it was written
    std::string notes;
    std::optional<std::string> layout;  // "adopted" for a folder organized in place

    bool operator==(const ProjectMeta&) const = default;
};

// Strict reading: one JSON object and only white space after it; a key given
// twice, a missing required key or a value of the wrong type is an Error
// with line and column ("missing field `id` at line 3 column 1"). Unknown
// keys are skipped and not kept.
ProjectMeta parse_project_meta(std::string_view json_text);

// Every key in the record's order; absent optional values as null, except
// `layout`, written only when present.
void to_json(Json& out, const ProjectMeta& meta);
// The form of project.json: two spaces per level, no final line break.
std::string project_meta_pretty(const ProjectMeta& meta);
// The form kept in the index and sent to the front end: no white space.
std::string project_meta_compact(const ProjectMeta& meta);

// {number, name, stage, folder}
void to_json(Json& out, const Unit& unit);

// The unit's number label: n padded to two digits, prefixed by the number
// style of the project's template ("cue" "1M03", "episode" "E03",
// "chapter" "Ch03", anything else "03"). Styles are compared exactly.
std::string unit_number_label(std::string_view num_style, std::uint32_t n);

// A unit's folder inside the sessions folder: its number, a space and its
// name cleaned for a file name ("03 Blue Hour").
std::string unit_folder_name(std::string_view number, std::string_view name);

// The stage a new unit starts at: the first of the project's stages, or
// "Active" when it lists none.
std::string first_unit_stage(const std::vector<std::string>& stages);

}  // namespace tolvane
