#pragma once
// Project templates: what a kind of production calls its units and how it
// numbers them, which folders a new project gets, the stages of a unit and
// the audio settings a project starts with. Eight are built in; the user
// adds or overrides templates with YAML files in the templates folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

// Larger template files are left out unread; real ones hold a few hundred bytes.
inline constexpr std::size_t kMaxTemplateFileBytes = std::size_t{1} << 20;

// The numbering style when a template names none.
inline constexpr std::string_view kDefaultNumStyle = "digits";

struct Template {
    std::string id;
    std::string name;
    std::string category;
    std::optional<std::string> kind;
    std::string unit_label;
    std::string num_style{kDefaultNumStyle};
    std::string project_folder;  // pattern with {year}, {name}, {kind}
    std::string sessions_folder;
    std::vector<std::string> folders;
    std::vector<std::string> unit_subfolders;
    std::vector<std::string> stages;
    std::optional<std::uint32_t> default_sample_rate;
    std::optional<std::uint16_t> default_bit_depth;
    std::optional<std::string> default_frame_rate;
    std::optional<std::string> default_loudness;
    bool builtin = false;  // never read from a file

    bool operator==(const Template&) const = default;
};

// Reads one template from the text of a YAML file: one document whose top
// level is a mapping with the template's camelCase keys. Throws Error
// saying what is wrong (not YAML, not one mapping, a key twice, a missing
// key, a value of the wrong type, a text past kMaxTemplateFileBytes or
// nesting or holding more than a template ever needs). Keys it does not
// know, `builtin` included, are ignored; the result has `builtin` false.
Template parse_template_yaml(std::string_view text);

// The eight built-in templates, in their fixed order, with `builtin` true.
std::vector<Template> builtin_templates();

// The built-ins, then the valid templates of the folder's files whose names
// end in ".yml" or ".yaml" (any case), in listing order; a template whose
// id was seen before replaces the earlier one and goes to the end. Files
// that cannot be read, are no regular files (a pipe, a device) or are not
// valid templates are each left out whole, silently; a
// folder that cannot be listed gives the built-ins. Never fails.
std::vector<Template> load_project_templates(const std::filesystem::path& templates_dir);

// The first template with exactly this id.
const Template* find_template(const std::vector<Template>& templates, std::string_view id);

// The sixteen keys in the record's order, absent values as null.
void to_json(Json& out, const Template& tmpl);

}  // namespace tolvane
