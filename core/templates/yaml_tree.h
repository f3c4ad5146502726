#pragma once
// A YAML stream read into small trees by libyaml's event parser, within
// limits on the text's size, the nesting and the number of nodes, so that no
// file can make reading it loop or grow without bound. Aliases share the
// node they name instead of copying it.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct YamlNode {
    enum class Kind { scalar, sequence, mapping };
    Kind kind = Kind::scalar;
    std::string value;   // a scalar's text
    std::string tag;     // the tag written on the node, resolved ("tag:yaml.org,2002:int"); empty when none
    bool plain = false;  // a scalar written without quotes
    // A sequence's items, or a mapping's keys and values in turn.
    std::vector<std::shared_ptr<const YamlNode>> children;

    // A plain scalar without a tag that YAML reads as null: nothing, "~",
    // "null", "Null" or "NULL".
    bool is_null() const;
    bool is_scalar() const { return kind == Kind::scalar && !is_null(); }
};

using YamlNodePtr = std::shared_ptr<const YamlNode>;

struct YamlLimits {
    std::size_t max_bytes = 0;
    std::size_t max_depth = 0;
    std::size_t max_nodes = 0;  // scalars, collections and aliases together
};

// The stream's documents, in order. Throws Error when the text is not YAML
// ("not valid YAML: did not find expected node content at line 1, column 1")
// or passes one of the limits.
std::vector<YamlNodePtr> read_yaml_documents(std::string_view text, const YamlLimits& limits);

}  // namespace tolvane
