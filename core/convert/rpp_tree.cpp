/*
 * Turns project text into a flat node list in one pass over the lines, with a stack of open blocks
 * deciding which node each new one hangs under. Parents hold their children as indices, so those
 * links stay valid when the list reallocates. The lookups scan the direct children of one block
 * and return pointers into the tree, which must outlive them.
 */
#include "core/convert/rpp_tree.h"

#include "base/text.h"
#include "core/parse/rpp_line.h"

namespace tolvane {

RppTree RppTree::parse(std::string_view text) {
    RppTree tree;
    tree.nodes_.push_back(Node{true, {}, {}});
    std::vector<NodeId> open{0};
    std::size_t start = 0;
    // After a final newline, start equals the size and yields one empty line, which is skipped;
    // start then becomes size + 1 and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = trim_unicode(text.substr(start, end - start));
        start = end + 1;
        if (line.empty()) continue;
        if (line.front() == '<') {
            const NodeId id = tree.nodes_.size();
            tree.nodes_.push_back(Node{true, split_rpp_line(line.substr(1)), {}});
            tree.nodes_[open.back()].children.push_back(id);
            open.push_back(id);
        } else if (line == ">") {
            if (open.size() > 1) open.pop_back();
        } else {
            const NodeId id = tree.nodes_.size();
            tree.nodes_.push_back(Node{false, split_rpp_line(line), {}});
            tree.nodes_[open.back()].children.push_back(id);
        }
    }
    return tree;
}

std::string_view RppTree::block_name(NodeId node) const {
    const auto& tokens = nodes_[node].tokens;
    return tokens.empty() ? std::string_view() : std::string_view(tokens.front());
}

std::vector<std::string> RppTree::params(NodeId node) const {
    const auto& tokens = nodes_[node].tokens;
    // A block without tokens must not reach begin() + 1.
    if (tokens.size() <= 1) return {};
    return {tokens.begin() + 1, tokens.end()};
}

const std::vector<std::string>* RppTree::find_line(NodeId block, std::string_view key) const {
    for (NodeId child : nodes_[block].children) {
        const Node& node = nodes_[child];
        if (!node.block && !node.tokens.empty() && node.tokens.front() == key) return &node.tokens;
    }
    return nullptr;
}

const RppTree::NodeId* RppTree::find_block(NodeId block, std::string_view name) const {
    for (const NodeId& child : nodes_[block].children) {
        if (nodes_[child].block && block_name(child) == name) return &child;
    }
    return nullptr;
}

}  // namespace tolvane
