/*
 * Turns libyaml's flat run of events into one tree per document. The reading loop pulls one event
 * at a time through the parser wrapper and passes it to the builder, which keeps a stack of open
 * collections and attaches each finished node to the innermost one. Both wrappers free their
 * libyaml data in their destructors, so an error thrown midway leaks nothing. The size limit is
 * checked before parsing starts, depth and node count while the tree grows.
 */
#include "core/templates/yaml_tree.h"

#include <yaml.h>

#include <map>

#include <fmt/format.h>

#include "base/error.h"

namespace tolvane {

namespace {

// Owns the libyaml parser. Copying is disabled because two copies would delete the same internal
// buffers.
class Parser {
public:
    explicit Parser(std::string_view text) {
        if (yaml_parser_initialize(&parser_) == 0) throw Error("not valid YAML: the reader could not start");
        // libyaml keeps this pointer instead of copying the text, so the text must outlive the
        // parser.
        yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    }
    ~Parser() { yaml_parser_delete(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // The next event; owned by `event`, which the caller deletes.
    void next(yaml_event_t& event) {
        if (yaml_parser_parse(&parser_, &event) != 0) return;
        // libyaml counts lines and columns from 0, so 1 is added to both for the message.
        const yaml_mark_t& mark = parser_.problem_mark;
        throw Error(fmt::format("not valid YAML: {} at line {}, column {}",
                                parser_.problem ? parser_.problem : "unreadable text", mark.line + 1, mark.column + 1));
    }

private:
    yaml_parser_t parser_{};
};

// Holds one event for the length of a scope. The strings inside belong to the event, so whatever
// the tree needs must be copied out before it ends.
class Event {
public:
    explicit Event(Parser& parser) { parser.next(event_); }
    ~Event() { yaml_event_delete(&event_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    const yaml_event_t& get() const { return event_; }
    const yaml_event_t* operator->() const { return &event_; }

private:
    yaml_event_t event_{};
};

std::string text_of(const yaml_char_t* text) { return text ? std::string(reinterpret_cast<const char*>(text)) : ""; }

// Builds the trees from the events, one open collection per level.
class TreeBuilder {
public:
    explicit TreeBuilder(const YamlLimits& limits) : limits_(limits) {}

    void start_document() { open_.clear(); }
    YamlNodePtr end_document() {
        if (!document_) throw Error("not valid YAML: a document holds no node");
        // Leaves `document_` empty, so the next document cannot hand out this root again.
        return std::exchange(document_, nullptr);
    }

    void scalar(const yaml_event_t& event) {
        auto node = std::make_shared<YamlNode>();
        const auto& data = event.data.scalar;
        // Copied by length because a quoted scalar may contain a zero character through an escape,
        // where a C string would end early.
        node->value.assign(reinterpret_cast<const char*>(data.value), data.length);
        node->tag = text_of(data.tag);
        // Tells an unquoted null from the quoted text "null", which is_null() must not take for a
        // null.
        node->plain = data.style == YAML_PLAIN_SCALAR_STYLE;
        remember(data.anchor, node);
        add(std::move(node));
    }

    void start_collection(YamlNode::Kind kind, const yaml_char_t* anchor, const yaml_char_t* tag) {
        // The check comes before the push: with a limit of 16, the sixteenth nested collection
        // opens and the seventeenth throws.
        if (open_.size() >= limits_.max_depth) {
            throw Error(fmt::format("the YAML nests deeper than {} levels", limits_.max_depth));
        }
        auto node = std::make_shared<YamlNode>();
        node->kind = kind;
        node->tag = text_of(tag);
        open_.push_back({node, text_of(anchor)});
    }

    void end_collection() {
        Open done = std::move(open_.back());
        open_.pop_back();
        // Registered only now, so an alias inside cannot name its own ancestor.
        if (!done.anchor.empty()) anchors_[done.anchor] = done.node;
        // A collection joins its parent and is counted only when it closes, after all its
        // children.
        add(std::move(done.node));
    }

    // Adds the anchored node itself, not a copy, so an alias counts as one node however large the
    // collection it names.
    void alias(const yaml_event_t& event) {
        const auto it = anchors_.find(text_of(event.data.alias.anchor));
        if (it == anchors_.end()) throw Error("not valid YAML: an alias names no anchor before it");
        add(it->second);
    }

private:
    struct Open {
        std::shared_ptr<YamlNode> node;
        std::string anchor;
    };

    // An anchor name used again replaces the earlier entry, so an alias gets the latest node of
    // that name before it.
    void remember(const yaml_char_t* anchor, const YamlNodePtr& node) {
        if (anchor) anchors_[text_of(anchor)] = node;
    }

    // For "a: [1, 2]" the key goes into the open mapping, 1 and 2 into the open list, then the
    // list into the mapping as the key's value. The mapping closes with the stack empty and
    // becomes the root, making five nodes in all.
    void add(YamlNodePtr node) {
        if (++nodes_ > limits_.max_nodes)
            throw Error(fmt::format("the YAML has more than {} nodes", limits_.max_nodes));
        if (open_.empty()) {
            document_ = std::move(node);
        } else {
            open_.back().node->children.push_back(std::move(node));
        }
    }

    // Only a reference, so the limits must outlive the builder.
    const YamlLimits& limits_;
    std::vector<Open> open_;
    std::map<std::string, YamlNodePtr> anchors_;
    YamlNodePtr document_;
    // Runs on across documents, so the limit holds for the whole stream.
    std::size_t nodes_ = 0;
};

}  // namespace

bool YamlNode::is_null() const {
    // Quotes or a tag make even an empty scalar count as text, while a key with nothing after it
    // gives a plain empty scalar, which is null.
    if (kind != Kind::scalar || !plain || !tag.empty()) return false;
    return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
}

std::vector<YamlNodePtr> read_yaml_documents(std::string_view text, const YamlLimits& limits) {
    if (text.size() > limits.max_bytes) throw Error(fmt::format("the YAML is larger than {} bytes", limits.max_bytes));
    Parser parser(text);
    TreeBuilder builder(limits);
    std::vector<YamlNodePtr> documents;
    // Every event consumes text or closes what an earlier one opened, so the
    // loop ends with the text.
    for (;;) {
        // Created inside the loop so that each event is freed before the next one is read.
        const Event event(parser);
        switch (event->type) {
            case YAML_STREAM_END_EVENT: return documents;
            case YAML_DOCUMENT_START_EVENT: builder.start_document(); break;
            case YAML_DOCUMENT_END_EVENT: documents.push_back(builder.end_document()); break;
            case YAML_SCALAR_EVENT: builder.scalar(event.get()); break;
            case YAML_ALIAS_EVENT: builder.alias(event.get()); break;
            case YAML_SEQUENCE_START_EVENT:
                builder.start_collection(YamlNode::Kind::sequence, event->data.sequence_start.anchor,
                                         event->data.sequence_start.tag);
                break;
            case YAML_MAPPING_START_EVENT:
                builder.start_collection(YamlNode::Kind::mapping, event->data.mapping_start.anchor,
                                         event->data.mapping_start.tag);
                break;
            case YAML_SEQUENCE_END_EVENT:
            case YAML_MAPPING_END_EVENT: builder.end_collection(); break;
            case YAML_STREAM_START_EVENT: break;
            case YAML_NO_EVENT: throw Error("not valid YAML: the text ended early");
        }
    }
}

}  // namespace tolvane
