#pragma once
// A new project from a template: its folder under the library and the
// client's folder, the template's folders, one folder per unit with its
// first session, project.json, and the index brought up to date.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/templates/project_templates.h"

namespace tolvane {

// What the user entered for a new project.
struct CreateProjectInput {
    std::string root;
    std::string template_id;
    std::string name;
    std::string client;
    std::optional<std::string> kind;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint16_t> bit_depth;
    std::optional<std::string> frame_rate;
    std::optional<std::string> loudness;
    std::optional<std::string> daw;
    std::optional<std::string> daw_template;
    std::vector<std::string> units;
    std::optional<std::string> due;
};

// Strict reading of the command's "input" object: root, templateId, name
// and client required, the rest may be missing or null; other keys are
// skipped. Throws Error naming the field.
CreateProjectInput create_project_input_from_json(const Json& value);

struct CreatedProject {
    std::string id;
    std::string path;
};

// {id, path}
void to_json(Json& out, const CreatedProject& project);

// Makes the project on disk and indexes it through `db`. The template, name
// and client are checked before anything is made; after that a failure
// leaves what was made (a second attempt gets a new folder). Throws Error:
// "Unknown template {}", "Give the project a name", "Choose or type a client
// or artist", "creating {}", "The session template {} was not found", and
// those of the first sessions, project.json and the walk.
CreatedProject create_project(Database& db, const std::vector<Template>& templates, const CreateProjectInput& input);

}  // namespace tolvane
