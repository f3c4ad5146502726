// Reading one project template from YAML. libyaml parses into a bounded
// tree (yaml_tree.h); the rules of a template file (one mapping, every key
// once, typed values) are checked here, so a user's file and a built-in text
// mean exactly the same thing.

#include <charconv>
#include <map>

#include <fmt/format.h>

#include "base/error.h"
#include "core/files/paths.h"
#include "core/templates/project_templates.h"
#include "core/templates/yaml_tree.h"

namespace tolvane {

namespace {

// A mapping with each key once, read by name.
class TemplateMap {
public:
    explicit TemplateMap(const YamlNode& map) {
        for (std::size_t i = 0; i + 1 < map.children.size(); i += 2) {
            const YamlNode& key = *map.children[i];
            if (!key.is_scalar()) throw Error("a template key must be a plain name");
            if (!values_.emplace(key.value, map.children[i + 1]).second) {
                throw Error(fmt::format("the key `{}` occurs twice", key.value));
            }
        }
    }

    // The value of a key, none when the key is absent.
    const YamlNode* find(const std::string& key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : it->second.get();
    }
    const YamlNode& require(const std::string& key) const {
        const YamlNode* value = find(key);
        if (!value) throw Error(fmt::format("missing field `{}`", key));
        return *value;
    }

private:
    std::map<std::string, YamlNodePtr> values_;
};

std::string node_kind(const YamlNode& node) {
    if (node.is_null()) return "nothing";
    switch (node.kind) {
        case YamlNode::Kind::scalar: return fmt::format("\"{}\"", node.value);
        case YamlNode::Kind::sequence: return "a list";
        case YamlNode::Kind::mapping: return "a mapping";
    }
    return "nothing";
}

std::string read_text(const std::string& key, const YamlNode& node) {
    if (!node.is_scalar()) throw Error(fmt::format("`{}` must be text, not {}", key, node_kind(node)));
    return node.value;
}

std::optional<std::string> read_optional_text(const TemplateMap& map, const std::string& key) {
    const YamlNode* node = map.find(key);
    if (!node || node->is_null()) return std::nullopt;
    return read_text(key, *node);
}

std::vector<std::string> read_text_list(const std::string& key, const YamlNode& node) {
    if (node.kind != YamlNode::Kind::sequence) {
        throw Error(fmt::format("`{}` must be a list of text, not {}", key, node_kind(node)));
    }
    std::vector<std::string> items;
    items.reserve(node.children.size());
    for (const auto& item : node.children) items.push_back(read_text(key, *item));
    return items;
}

// A plain (unquoted) whole number from 0 to `max`; quoted text, signs other
// than "+", fractions and exponents are not numbers here.
std::optional<std::uint64_t> read_optional_unsigned(const TemplateMap& map, const std::string& key, std::uint64_t max) {
    const YamlNode* node = map.find(key);
    if (!node || node->is_null()) return std::nullopt;
    const auto wrong = [&] {
        return Error(fmt::format("`{}` must be a whole number from 0 to {}, not {}", key, max, node_kind(*node)));
    };
    if (!node->is_scalar()) throw wrong();
    const bool untagged_plain = node->plain && node->tag.empty();
    if (!untagged_plain && node->tag != "tag:yaml.org,2002:int") throw wrong();
    std::string_view digits = node->value;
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
    // Real templates hold a few dozen nodes in a few hundred bytes.
    constexpr YamlLimits kTemplateLimits{.max_bytes = kMaxTemplateFileBytes, .max_depth = 16, .max_nodes = 10'000};
    const std::vector<YamlNodePtr> documents = read_yaml_documents(text, kTemplateLimits);
    if (documents.size() != 1) throw Error("a template file must hold exactly one YAML document");
    const YamlNode& root = *documents.front();
    if (root.kind != YamlNode::Kind::mapping) throw Error("a template must be a mapping of keys to values");

    const TemplateMap map(root);
    Template tmpl;
    tmpl.id = read_text("id", map.require("id"));
    tmpl.name = read_text("name", map.require("name"));
    tmpl.category = read_text("category", map.require("category"));
    tmpl.kind = read_optional_text(map, "kind");
    tmpl.unit_label = read_text("unitLabel", map.require("unitLabel"));
    if (const YamlNode* style = map.find("numStyle")) tmpl.num_style = read_text("numStyle", *style);
    tmpl.project_folder = read_text("projectFolder", map.require("projectFolder"));
    tmpl.sessions_folder = read_text("sessionsFolder", map.require("sessionsFolder"));
    tmpl.folders = read_text_list("folders", map.require("folders"));
    if (const YamlNode* subfolders = map.find("unitSubfolders"))
        tmpl.unit_subfolders = read_text_list("unitSubfolders", *subfolders);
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
