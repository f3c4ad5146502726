// Reading one project template from YAML. yaml-cpp parses; the rules of a
// template file (one mapping, every key once, typed values) are checked
// here, so a user's file and a built-in text mean exactly the same thing.

#include <charconv>
#include <map>

#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

#include "base/error.h"
#include "core/files/paths.h"
#include "core/templates/project_templates.h"

namespace tolvane {

namespace {

// A mapping with each key once, read by name.
class TemplateMap {
public:
    explicit TemplateMap(const YAML::Node& map) {
        for (const auto& pair : map) {
            if (!pair.first.IsScalar()) throw Error("a template key must be a plain name");
            const std::string key = pair.first.Scalar();
            if (!values_.emplace(key, pair.second).second) throw Error(fmt::format("the key `{}` occurs twice", key));
        }
    }

    // The value of a key, none when the key is absent.
    std::optional<YAML::Node> find(const std::string& key) const {
        auto it = values_.find(key);
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    YAML::Node require(const std::string& key) const {
        auto value = find(key);
        if (!value) throw Error(fmt::format("missing field `{}`", key));
        return *value;
    }

private:
    std::map<std::string, YAML::Node> values_;
};

std::string node_kind(const YAML::Node& node) {
    switch (node.Type()) {
    case YAML::NodeType::Null: return "nothing";
    case YAML::NodeType::Scalar: return fmt::format("\"{}\"", node.Scalar());
    case YAML::NodeType::Sequence: return "a list";
    case YAML::NodeType::Map: return "a mapping";
    case YAML::NodeType::Undefined: break;
    }
    return "nothing";
}

std::string read_text(const std::string& key, const YAML::Node& node) {
    if (!node.IsScalar()) throw Error(fmt::format("`{}` must be text, not {}", key, node_kind(node)));
    return node.Scalar();
}

std::optional<std::string> read_optional_text(const TemplateMap& map, const std::string& key) {
    auto node = map.find(key);
    if (!node || node->IsNull()) return std::nullopt;
    return read_text(key, *node);
}

std::vector<std::string> read_text_list(const std::string& key, const YAML::Node& node) {
    if (!node.IsSequence()) throw Error(fmt::format("`{}` must be a list of text, not {}", key, node_kind(node)));
    std::vector<std::string> items;
    items.reserve(node.size());
    for (const auto& item : node) items.push_back(read_text(key, item));
    return items;
}

// A plain (unquoted) whole number from 0 to `max`; quoted text, signs other
// than "+", fractions and exponents are not numbers here.
std::optional<std::uint64_t> read_optional_unsigned(const TemplateMap& map, const std::string& key,
                                                    std::uint64_t max) {
    auto node = map.find(key);
    if (!node || node->IsNull()) return std::nullopt;
    const auto wrong = [&] {
        return Error(fmt::format("`{}` must be a whole number from 0 to {}, not {}", key, max, node_kind(*node)));
    };
    if (!node->IsScalar()) throw wrong();
    const std::string& tag = node->Tag();
    if (tag != "?" && tag != "tag:yaml.org,2002:int") throw wrong();
    std::string_view digits = node->Scalar();
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > max) throw wrong();
    return value;
}

// Folders a template names are made inside the project (or unit) folder: a
// full path or a step up would make them anywhere.
void require_inside(const std::string& key, const std::string& folder) {
    if (!stays_inside_folder(folder)) {
        throw Error(fmt::format("`{}` must name folders inside the project, not \"{}\"", key, folder));
    }
}

}  // namespace

Template parse_template_yaml(std::string_view text) {
    std::vector<YAML::Node> documents;
    try {
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception& e) {
        throw Error(fmt::format("not valid YAML: {}", e.what()));
    }
    if (documents.size() != 1) throw Error("a template file must hold exactly one YAML document");
    const YAML::Node& root = documents.front();
    if (!root.IsMap()) throw Error("a template must be a mapping of keys to values");

    const TemplateMap map(root);
    Template tmpl;
    tmpl.id = read_text("id", map.require("id"));
    tmpl.name = read_text("name", map.require("name"));
    tmpl.category = read_text("category", map.require("category"));
    tmpl.kind = read_optional_text(map, "kind");
    tmpl.unit_label = read_text("unitLabel", map.require("unitLabel"));
    if (auto style = map.find("numStyle")) tmpl.num_style = read_text("numStyle", *style);
    tmpl.project_folder = read_text("projectFolder", map.require("projectFolder"));
    tmpl.sessions_folder = read_text("sessionsFolder", map.require("sessionsFolder"));
    tmpl.folders = read_text_list("folders", map.require("folders"));
    if (auto subfolders = map.find("unitSubfolders")) tmpl.unit_subfolders = read_text_list("unitSubfolders", *subfolders);
    tmpl.stages = read_text_list("stages", map.require("stages"));
    if (auto rate = read_optional_unsigned(map, "defaultSampleRate", UINT32_MAX)) {
        tmpl.default_sample_rate = static_cast<std::uint32_t>(*rate);
    }
    if (auto depth = read_optional_unsigned(map, "defaultBitDepth", UINT16_MAX)) {
        tmpl.default_bit_depth = static_cast<std::uint16_t>(*depth);
    }
    tmpl.default_frame_rate = read_optional_text(map, "defaultFrameRate");
    tmpl.default_loudness = read_optional_text(map, "defaultLoudness");
    require_inside("sessionsFolder", tmpl.sessions_folder);
    for (const auto& folder : tmpl.folders) require_inside("folders", folder);
    for (const auto& folder : tmpl.unit_subfolders) require_inside("unitSubfolders", folder);
    tmpl.builtin = false;
    return tmpl;
}

}  // namespace tolvane
