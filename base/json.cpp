/*
 * Builds a JSON tree that can say where in the text each of its values ended.
 * JsonDocument::parse() keeps a copy of the text and runs the library's SAX parser over a counting
 * iterator, whose shared cursor tells JsonDomBuilder how far reading has come. The builder puts
 * each value into the tree and notes its end offset in a list; once the tree is complete,
 * index_ends() ties those offsets to the values' addresses. JsonNode then checks types on reading
 * and uses that index to give its errors a line and column.
 */
#include "base/json.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace tolvane {

JsonPosition position_at(std::string_view text, std::size_t offset) {
    JsonPosition pos;
    if (offset > text.size()) offset = text.size();
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++pos.line;
            pos.column = 0;
        } else {
            ++pos.column;
        }
    }
    return pos;
}

namespace {

// An input iterator that reports how far the parser has read, so the SAX
// handler knows where each value ends.
struct CountingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* at = nullptr;
    // Points to a variable outside the iterator, so the builder sees the progress even though the
    // parser works on its own copy of the iterator.
    const char** cursor = nullptr;

    reference operator*() const { return *at; }
    CountingIterator& operator++() {
        ++at;
        *cursor = at;
        return *this;
    }
    CountingIterator operator++(int) {
        auto copy = *this;
        ++*this;
        return copy;
    }
    bool operator==(const CountingIterator& other) const { return at == other.at; }
    bool operator!=(const CountingIterator& other) const { return at != other.at; }
};

std::string strip_library_prefix(std::string what) {
    // "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error ..."
    if (auto colon = what.find(": "); what.rfind("[json.exception.", 0) == 0 && colon != std::string::npos) {
        what = what.substr(colon + 2);
    }
    return what;
}

}  // namespace

class JsonDomBuilder : public nlohmann::json_sax<Json> {
public:
    JsonDomBuilder(JsonDocument& doc, const char* begin, const char** cursor)
        : doc_(doc), begin_(begin), cursor_(cursor) {}

    bool null() override { return add(Json(nullptr), false); }
    bool boolean(bool v) override { return add(Json(v), false); }
    // Only numbers pass true: the parser must read one character further to know that a number is
    // over, while strings and literals end by themselves.
    bool number_integer(number_integer_t v) override { return add(Json(v), true); }
    bool number_unsigned(number_unsigned_t v) override { return add(Json(v), true); }
    bool number_float(number_float_t v, const string_t&) override { return add(Json(v), true); }
    bool string(string_t& v) override { return add(Json(std::move(v)), false); }
    bool binary(binary_t&) override { return fail_here("binary values are not JSON"); }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        Frame& top = stack_.back();
        // One hash look-up per key: objects of many keys cost linear time.
        if (!top.keys.insert(k).second) return fail_here(fmt::format("duplicate field `{}`", k));
        top.pending_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string message = strip_library_prefix(ex.what());
        // The library's own "parse error at line L, column C:" is replaced by ours.
        if (auto p = message.find("syntax error while parsing "); p != std::string::npos) message = message.substr(p);
        // `position` counts the characters read, including the last one, so the offset before that
        // character is one less: position 3 looks up offset 2. The test for 0 keeps the
        // subtraction from wrapping around.
        auto pos = position_at(std::string_view(begin_, doc_.text_.size()), position == 0 ? 0 : position - 1);
        if (pos.column == 0 && position > 0) pos.column = 1;
        error_ = fmt::format("{} at line {} column {}", message, pos.line, pos.column);
        return false;
    }

    const std::string& error() const { return error_; }

    // The end offsets were recorded in document order; the finished tree
    // holds its values in the same order, now at addresses that stay put.
    void index_ends() {
        doc_.ends_.reserve(ends_.size());
        std::size_t next = 0;
        std::vector<const Json*> pending{doc_.root_.get()};
        while (!pending.empty()) {
            const Json* value = pending.back();
            pending.pop_back();
            // Offsets are matched purely by order, so this walk must visit a container before its
            // children. For [1,[2],3] the offsets are 9, 2, 6, 5, 8, belonging to the root, 1,
            // [2], 2 and 3.
            doc_.ends_.emplace(value, ends_.at(next++));
            if (value->is_array() || value->is_object()) {
                // Children go on the stack last first, so the first is taken next.
                const std::size_t before = pending.size();
                for (const auto& child : *value) pending.push_back(&child);
                std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(before), pending.end());
            }
        }
    }

private:
    struct Frame {
        // Stays valid while the container is open: its parent receives no further element until
        // this one closes, so the parent's storage cannot be reallocated under it.
        Json* container;
        std::size_t order;  // the container's place in document order
        std::unordered_set<std::string> keys;
        std::string pending_key;
    };

    std::size_t offset(bool lookahead) const {
        std::size_t off = static_cast<std::size_t>(*cursor_ - begin_);
        // Numbers end one character before the one the parser looked at.
        if (lookahead && off > 0 && off <= doc_.text_.size()) {
            // In "[12,3]" the cursor stands at 4 after reading the comma behind 12, so the end
            // becomes 3. A bare "12" reaches the end of the text without an extra character, so
            // its last digit is kept and the end is 2.
            char last = begin_[off - 1];
            bool part_of_number =
                (last >= '0' && last <= '9') || last == '.' || last == 'e' || last == 'E' || last == '+' || last == '-';
            if (!part_of_number) --off;
        }
        return off;
    }

    // Puts a value in its place: the root, the next array element or the
    // pending key (known to be new, so it is appended without a search).
    Json* place(Json value) {
        if (stack_.empty()) {
            doc_.root_ = std::make_unique<Json>(std::move(value));
            return doc_.root_.get();
        }
        Frame& top = stack_.back();
        if (top.container->is_array()) {
            top.container->push_back(std::move(value));
            return &top.container->back();
        }
        // ordered_json holds its members in a vector of pairs, so emplace_back keeps document
        // order. It does not look for an equal key; key() has to refuse duplicates first.
        auto& members = top.container->get_ref<Json::object_t&>();
        members.emplace_back(std::move(top.pending_key), std::move(value));
        return &members.back().second;
    }

    bool add(Json value, bool number) {
        place(std::move(value));
        ends_.push_back(offset(number));
        return true;
    }

    bool open(Json container) {
        // With 512 containers open, the next one is refused before it is placed; scalars at that
        // depth are still accepted.
        if (stack_.size() >= kMaxJsonDepth) {
            return fail_here(fmt::format("nested more than {} levels deep", kMaxJsonDepth));
        }
        Json* slot = place(std::move(container));
        // The order is read before the placeholder is pushed, so it is the placeholder's own
        // index, which close() fills in. Pushing first would make it point at the first child.
        stack_.push_back(Frame{slot, ends_.size(), {}, {}});
        ends_.push_back(0);  // known when the container closes
        return true;
    }

    bool close() {
        ends_[stack_.back().order] = offset(false);
        stack_.pop_back();
        return true;
    }

    bool fail_here(std::string message) {
        auto pos = position_at(doc_.text_, offset(false));
        error_ = fmt::format("{} at line {} column {}", message, pos.line, pos.column);
        return false;
    }

    JsonDocument& doc_;
    const char* begin_;
    const char** cursor_;
    std::vector<Frame> stack_;
    std::vector<std::size_t> ends_;  // byte offset after each value, in document order
    std::string error_;
};

JsonDocument JsonDocument::parse(std::string_view text) {
    JsonDocument doc;
    // The copy lets position_of() work after the caller's text is gone. Returning the document by
    // move is fine for the index: the tree lives behind a unique_ptr, so its addresses stay the
    // same, and the ends are offsets, not pointers into this string.
    doc.text_.assign(text);
    const char* begin = doc.text_.data();
    const char* cursor = begin;
    CountingIterator first{begin, &cursor};
    CountingIterator last{begin + doc.text_.size(), &cursor};
    JsonDomBuilder builder(doc, begin, &cursor);
    // The final true makes the parser demand the end of the text after the value, so "1 2" fails.
    bool ok = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json, true);
    if (!ok) throw Error(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    if (!doc.root_) throw Error("EOF while parsing a value at line 1 column 0");
    builder.index_ends();
    return doc;
}

// Looks up by address, not by content: a copy of a value is not found and gets the position of the
// end of the text.
JsonPosition JsonDocument::position_of(const Json& value) const {
    auto it = ends_.find(&value);
    return position_at(text_, it == ends_.end() ? text_.size() : it->second);
}

Json parse_json_strict(std::string_view text) { return JsonDocument::parse(text).take(); }

// Without the replace handler, dump() would throw on ill-formed UTF-8; json_pretty() relies on the
// same setting.
std::string json_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string json_pretty(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

// ---- JsonNode ----

JsonPosition JsonNode::position() const { return doc_->position_of(*value_); }

Error JsonNode::error(const std::string& message) const {
    auto pos = position();
    return Error(fmt::format("{} at line {} column {}", message, pos.line, pos.column));
}

std::string describe_json_value(const Json& v) {
    switch (v.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
        case Json::value_t::string:
            // Shortened first and then written as JSON, so the quotation marks and escapes are
            // never cut in half.
            return fmt::format("string {}", json_compact(Json(shorten_for_message(v.get_ref<const std::string&>()))));
        case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
        case Json::value_t::number_float: {
            // The number as the writer gives it, always with its fraction
            // or exponent: "1.5", "2.0", "1e+300".
            std::string text = json_compact(v);
            if (text.find_first_of(".eE") == std::string::npos) text += ".0";
            return fmt::format("floating point `{}`", text);
        }
        case Json::value_t::object: return "map";
        case Json::value_t::array: return "sequence";
        default: return "value";
    }
}

std::string JsonNode::describe() const { return describe_json_value(*value_); }

const Json::object_t& JsonNode::expect_object() const {
    if (!value_->is_object()) throw error(fmt::format("invalid type: {}, expected a map", describe()));
    return value_->get_ref<const Json::object_t&>();
}

const Json::array_t& JsonNode::expect_array() const {
    if (!value_->is_array()) throw error(fmt::format("invalid type: {}, expected a sequence", describe()));
    return value_->get_ref<const Json::array_t&>();
}

// A member that is present but null comes back as a node; only a missing key gives none.
std::optional<JsonNode> JsonNode::find(std::string_view key) const {
    expect_object();
    auto it = value_->find(key);
    if (it == value_->end()) return std::nullopt;
    return JsonNode(*doc_, *it);
}

JsonNode JsonNode::require(std::string_view key) const {
    auto found = find(key);
    if (!found) throw error(fmt::format("missing field `{}`", key));
    return *found;
}

JsonNode JsonNode::at(std::size_t index) const {
    expect_array();
    // An index past the end throws the library's out_of_range, not an Error with a position.
    return JsonNode(*doc_, value_->at(index));
}

std::string JsonNode::as_string() const {
    if (!value_->is_string()) throw error(fmt::format("invalid type: {}, expected a string", describe()));
    return value_->get<std::string>();
}

bool JsonNode::as_bool() const {
    if (!value_->is_boolean()) throw error(fmt::format("invalid type: {}, expected a boolean", describe()));
    return value_->get<bool>();
}

std::uint64_t JsonNode::as_unsigned(std::uint64_t max) const {
    // The parser stores integers without a minus sign as unsigned, and is_number_integer() is true
    // for those too, so this test comes first. With max 255, 256 fails here and -1 fails below,
    // while 2.0 is a fraction and fails as a wrong type.
    if (value_->is_number_unsigned()) {
        auto v = value_->get<std::uint64_t>();
        if (v > max) throw error(fmt::format("invalid value: integer `{}`, expected an integer up to {}", v, max));
        return v;
    }
    if (value_->is_number_integer()) {
        auto v = value_->get<std::int64_t>();
        // "-0" arrives as a signed zero and is accepted.
        if (v >= 0 && static_cast<std::uint64_t>(v) <= max) return static_cast<std::uint64_t>(v);
        throw error(fmt::format("invalid value: integer `{}`, expected an integer from 0 to {}", v, max));
    }
    throw error(fmt::format("invalid type: {}, expected an unsigned integer", describe()));
}

std::int64_t JsonNode::as_signed() const {
    // Unsigned values are left to the next branch, because reading them as int64_t here would turn
    // 9223372036854775808 negative instead of refusing it.
    if (value_->is_number_integer() && !value_->is_number_unsigned()) return value_->get<std::int64_t>();
    if (value_->is_number_unsigned()) {
        auto v = value_->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(v);
        throw error(fmt::format("invalid value: integer `{}`, expected a 64-bit integer", v));
    }
    throw error(fmt::format("invalid type: {}, expected an integer", describe()));
}

double JsonNode::as_number() const {
    if (!value_->is_number()) throw error(fmt::format("invalid type: {}, expected a number", describe()));
    // Integers are accepted too; beyond 2^53 they may be rounded.
    return value_->get<double>();
}

}  // namespace tolvane
