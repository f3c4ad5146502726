/*
 * Converts journalled operations to compact JSON and back. Writing picks the fields by the op's
 * type and produces an object; reading accepts an object or an array, finds the variant from its
 * tag and then takes the fields that variant needs. Whole batches go through the same single-op
 * functions, so an op has the same text in a pending file and in a journal row.
 */
#include "core/journal/op.h"

#include <array>

#include <fmt/format.h>

#include "base/error.h"
#include "base/json.h"

namespace tolvane {

namespace {

// A tag's position is the variant number used by both switches and by kFieldCounts, so a new or
// reordered tag must be changed in all of them. op_to_value spells the tags out itself and has to
// agree with this list.
constexpr std::array<std::string_view, 4> kTags = {"move", "create", "replace", "createTree"};

// The variant of a tag; Error for any other text.
std::size_t variant_of_tag(const JsonNode& tag_node) {
    const std::string tag = tag_node.as_string();
    for (std::size_t i = 0; i < kTags.size(); ++i) {
        if (tag == kTags[i]) return i;
    }
    throw tag_node.error(
        fmt::format("unknown variant `{}`, expected one of `move`, `create`, `replace`, `createTree`", tag));
}

std::optional<std::string> optional_string(const std::optional<JsonNode>& node) {
    // A missing key and an explicit null both read as no value.
    if (!node || node->is_null()) return std::nullopt;
    return node->as_string();
}

Op op_from_object(const JsonNode& node) {
    const auto variant = variant_of_tag(node.require("op"));
    switch (variant) {
        case 0: return MoveOp{node.require("from").as_string(), node.require("to").as_string()};
        case 1: return CreateOp{node.require("path").as_string()};
        case 2:
            return ReplaceOp{node.require("path").as_string(), node.require("backup").as_string(),
                             optional_string(node.find("after"))};
        // Only createTree, number 3, gets here, since variant_of_tag throws for text that is not
        // in kTags.
        default: return CreateTreeOp{node.require("path").as_string()};
    }
}

Op op_from_array(const JsonNode& node) {
    const auto& items = node.expect_array();
    if (items.empty()) throw node.error("invalid length 0, expected an op tag and its fields");
    const auto variant = variant_of_tag(node.at(0));
    // Counts the fields without the tag, hence the + 1. A "replace" needs 4 items, so an array
    // form without a hash must carry null in last place; leaving it out is a length error.
    static constexpr std::array<std::size_t, 4> kFieldCounts = {2, 1, 3, 1};
    const std::size_t wanted = kFieldCounts[variant] + 1;
    if (items.size() != wanted) {
        throw node.error(fmt::format("invalid length {}, expected the variant `{}` with {} elements", items.size(),
                                     kTags[variant], wanted));
    }
    switch (variant) {
        case 0: return MoveOp{node.at(1).as_string(), node.at(2).as_string()};
        case 1: return CreateOp{node.at(1).as_string()};
        case 2: return ReplaceOp{node.at(1).as_string(), node.at(2).as_string(), optional_string(node.at(3))};
        default: return CreateTreeOp{node.at(1).as_string()};
    }
}

}  // namespace

Json op_to_value(const Op& op) {
    Json value = Json::object();
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, MoveOp>) {
                value["op"] = "move";
                value["from"] = o.from;
                value["to"] = o.to;
            } else if constexpr (std::is_same_v<T, CreateOp>) {
                value["op"] = "create";
                value["path"] = o.path;
            } else if constexpr (std::is_same_v<T, ReplaceOp>) {
                value["op"] = "replace";
                value["path"] = o.path;
                value["backup"] = o.backup;
                // Left out when unset, which op_from_object reads back as none, so the op survives
                // the round trip unchanged.
                if (o.after) value["after"] = *o.after;
            } else {
                // A further alternative in Op that has a path would also compile into this branch
                // and be written as createTree, so it needs a branch of its own.
                value["op"] = "createTree";
                value["path"] = o.path;
            }
        },
        op);
    return value;
}

std::string op_to_json(const Op& op) { return json_compact(op_to_value(op)); }

Op op_from_node(const JsonNode& node) {
    if (node.value().is_array()) return op_from_array(node);
    if (!node.value().is_object()) throw node.error(fmt::format("invalid type: {}, expected an op", node.describe()));
    return op_from_object(node);
}

Op op_from_json(std::string_view text) {
    const auto doc = JsonDocument::parse(text);
    return op_from_node(doc.root());
}

// An empty list gives "[]", which ops_from_json reads back as no ops.
std::string ops_to_json(const std::vector<Op>& ops) {
    std::string text = "[";
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (i > 0) text += ',';
        text += op_to_json(ops[i]);
    }
    text += ']';
    return text;
}

std::vector<Op> ops_from_json(std::string_view text) {
    const auto doc = JsonDocument::parse(text);
    const auto root = doc.root();
    const auto& items = root.expect_array();
    std::vector<Op> ops;
    ops.reserve(items.size());
    // One op that does not decode throws and gives up the whole list, unlike the reading of a
    // pending file, which skips such a line.
    for (std::size_t i = 0; i < items.size(); ++i) ops.push_back(op_from_node(root.at(i)));
    return ops;
}

}  // namespace tolvane
