#pragma once
// One journalled file operation, and its JSON form: the same compact object
// in a batch's pending file and in the `ops_json` of its journal row.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

// A file or folder was moved from `from` to `to`.
struct MoveOp {
    std::string from;
    std::string to;
    bool operator==(const MoveOp&) const = default;
};

// A file, a copied tree or a missing folder was created at `path`.
struct CreateOp {
    std::string path;
    bool operator==(const CreateOp&) const = default;
};

// The content of the file at `path` was replaced; `backup` holds the old
// content and `after` is the content hash of the new one.
struct ReplaceOp {
    std::string path;
    std::string backup;
    std::optional<std::string> after;
    bool operator==(const ReplaceOp&) const = default;
};

// A new project folder tree was created at `path`.
struct CreateTreeOp {
    std::string path;
    bool operator==(const CreateTreeOp&) const = default;
};

using Op = std::variant<MoveOp, CreateOp, ReplaceOp, CreateTreeOp>;

// The compact JSON object: "op" with the tag first, then the fields in
// order; a missing `after` is left out.
Json op_to_value(const Op& op);
std::string op_to_json(const Op& op);

// Decodes one op from an object (keys in any order, unknown keys ignored) or
// from an array [tag, fields...]. Throws Error naming what is wrong.
Op op_from_node(const JsonNode& node);
// One op from a whole text: nothing but white space may follow the value.
Op op_from_json(std::string_view text);

// The batch's ops as one compact JSON array: "[", the ops joined by ",", "]".
std::string ops_to_json(const std::vector<Op>& ops);
// Decodes a JSON array of ops. Throws Error with the decoder's message.
std::vector<Op> ops_from_json(std::string_view text);

}  // namespace tolvane
