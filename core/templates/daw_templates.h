#pragma once
// The DAW template store: session files, bundles and generated REAPER
// projects the user starts new sessions from, each in a folder
// <templates>/<daw>/<id> beside its template.json. Nothing is cached: every
// call reads the folder afresh.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

// One track of a generated REAPER template.
struct TrackSpec {
    std::string name;
    std::string color;   // "#rrggbb", or empty for no colour
    bool child = false;  // inside the folder opened by the track above

    bool operator==(const TrackSpec&) const = default;
};

// What a REAPER template is generated from.
struct ReaperSpec {
    std::uint32_t sample_rate = 48000;
    double tempo = 120;
    std::uint32_t beats_per_bar = 4;
    std::vector<TrackSpec> tracks;

    bool operator==(const ReaperSpec&) const = default;
};

struct DawTemplate {
    std::string id;   // 32 lower-case hexadecimal digits; the folder's name
    std::string daw;  // a catalogue key; the name of the folder above
    std::string name;
    std::string file;  // the session file or bundle inside the folder
    bool is_default = false;
    std::optional<ReaperSpec> reaper;   // set for generated templates only
    std::optional<std::string> source;  // where a file or bundle was copied from
    std::string created_at;
    std::string path;  // folder / file; computed on load, never read back

    bool operator==(const DawTemplate&) const = default;
};

inline constexpr std::string_view kDawTemplatesFolder = "daw-templates";
inline constexpr std::string_view kDawTemplateFile = "template.json";

// Keys in the records' order; the tempo as a number with a fraction part,
// null when not finite.
void to_json(Json& out, const TrackSpec& track);
void to_json(Json& out, const ReaperSpec& spec);
void to_json(Json& out, const DawTemplate& tmpl);

// Strict reading (a key twice, a missing required key or a value of the
// wrong type fails with Error): beatsPerBar defaults to 4, color to "",
// child to false.
ReaperSpec reaper_spec_from_json(const Json& value);
// A template.json text: exactly one record, white space after it allowed;
// isDefault defaults to false, reaper and source to null, path is ignored.
DawTemplate parse_daw_template(std::string_view text);
// The pretty form of template.json.
std::string daw_template_file_text(const DawTemplate& tmpl);

// Whether a record may stand in the store: its daw is a catalogue key, its id
// 32 lower-case hexadecimal digits and its file one plain name. Only such
// records are loaded, so no template.json can point a command elsewhere.
bool is_storable_daw_template(const DawTemplate& tmpl);

// <templates>/<daw>/<id>: the one folder a command on the template touches.
std::filesystem::path daw_template_folder(const std::filesystem::path& templates_dir, const DawTemplate& tmpl);

// Every readable, storable template whose folder is <daw>/<id> of its own
// record and whose session file or bundle exists, sorted by daw (bytes),
// defaults first, then name (Unicode lower case, bytes). Never fails.
std::vector<DawTemplate> load_daw_templates(const std::filesystem::path& templates_dir);

// The DAW's template marked default, else its first in listing order.
std::optional<DawTemplate> default_daw_template(const std::filesystem::path& templates_dir, std::string_view daw);

// Fails with "Template not found".
DawTemplate find_daw_template(const std::filesystem::path& templates_dir, std::string_view id);

// Makes the template the only default of its DAW, writing only the records
// whose flag changes.
void set_default_daw_template(const std::filesystem::path& templates_dir, std::string_view id);

// Creates <templates>/<daw>/<id> as needed and replaces its template.json
// atomically. Throws Error with the system's text.
void write_daw_template(const std::filesystem::path& templates_dir, const DawTemplate& tmpl);

}  // namespace tolvane
