#pragma once
// The block structure of REAPER project text: "<NAME params" opens a block,
// a line that is exactly ">" closes it, every other line is a line of tokens.
// Nodes live in one flat list, so no text, however deeply nested, makes
// building, walking or freeing the tree recurse.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

class RppTree {
public:
    using NodeId = std::size_t;

    // Parses the whole text; never fails. Blocks left open are closed at the
    // end; a ">" with no open block is ignored.
    static RppTree parse(std::string_view text);

    // The synthetic outermost block that holds the top-level nodes.
    NodeId root() const { return 0; }

    bool is_block(NodeId node) const { return nodes_[node].block; }
    // A line's tokens, or a block's opening tokens: its name, then its params.
    const std::vector<std::string>& tokens(NodeId node) const { return nodes_[node].tokens; }
    // A block's name: the first token after "<", empty when there is none.
    std::string_view block_name(NodeId node) const;
    // A block's params: its opening tokens after the name.
    std::vector<std::string> params(NodeId node) const;
    const std::vector<NodeId>& children(NodeId node) const { return nodes_[node].children; }

    // The first child line whose first token is `key`.
    const std::vector<std::string>* find_line(NodeId block, std::string_view key) const;
    // The first child block named `name`.
    const NodeId* find_block(NodeId block, std::string_view name) const;

private:
    struct Node {
        bool block = false;
        std::vector<std::string> tokens;
        std::vector<NodeId> children;
    };
    std::vector<Node> nodes_;
};

}  // namespace tolvane
