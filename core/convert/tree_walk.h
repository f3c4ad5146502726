#pragma once
// A depth-first walk over trees held as nested lists (tracks and their
// members, XML elements and their children) with an explicit stack, so no
// depth of nesting in a file can exhaust the call stack.

#include <cstddef>
#include <utility>
#include <vector>

namespace tolvane {

struct WalkStep {
    std::size_t depth;  // 0 for the nodes of the top list
    bool last;          // the last node of its list
};

// Calls `enter(node, step)` for every node in document order; when it
// returns true the walk goes down into `children_of(node)` (a list of
// nodes) and calls `leave(node)` once they are done.
template <typename Node, typename ChildrenOf, typename Enter, typename Leave>
void walk_depth_first(const std::vector<Node>& top, ChildrenOf&& children_of, Enter&& enter, Leave&& leave) {
    struct Level {
        const std::vector<Node>* list;
        std::size_t next;
        const Node* owner;
    };
    std::vector<Level> stack{{&top, 0, nullptr}};
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.list->size()) {
            const Node* owner = level.owner;
            stack.pop_back();
            if (owner) leave(*owner);
            continue;
        }
        const Node& node = (*level.list)[level.next++];
        const WalkStep step{stack.size() - 1, level.next == level.list->size()};
        if (enter(node, step)) stack.push_back({&children_of(node), 0, &node});
    }
}

// The same without a leave step.
template <typename Node, typename ChildrenOf, typename Enter>
void walk_depth_first(const std::vector<Node>& top, ChildrenOf&& children_of, Enter&& enter) {
    walk_depth_first(top, children_of, enter, [](const Node&) {});
}

// Nesting up to which trees are freed by plain recursion.
inline constexpr std::size_t kRecursiveFreeDepth = 256;

// Frees `children`, whose nodes hold their own children in `members`: the
// plain way for shallow trees, and level by level below
// kRecursiveFreeDepth, so freeing any depth needs no deep call chain. Call
// it from the node's destructor.
template <typename Node>
void free_nested(std::vector<Node>& children, std::vector<Node> Node::*members) {
    if (children.empty()) return;
    thread_local std::size_t depth = 0;
    if (depth < kRecursiveFreeDepth) {
        ++depth;
        children.clear();
        --depth;
        return;
    }
    std::vector<Node> pending = std::move(children);
    children.clear();
    while (!pending.empty()) {
        Node node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node.*members) pending.push_back(std::move(child));
        (node.*members).clear();
    }
}

}  // namespace tolvane
