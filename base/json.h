#pragma once
// Strict JSON reading and ordered writing.
//
// Reading refuses duplicate keys, nesting deeper than kMaxJsonDepth and
// anything but white space after the value, keeps integers apart from
// fractions, and remembers where each value ends so that record readers can
// say "at line L column C". Reading costs time and memory linear in the
// size of the text, whatever its shape.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json_fwd.h"

namespace tolvane {

// Arrays and objects nested deeper than this are refused like any other
// malformed text.
inline constexpr std::size_t kMaxJsonDepth = 512;

struct JsonPosition {
    std::size_t line = 1;    // 1-based
    std::size_t column = 0;  // 1-based, in bytes; 0 before the first character of a line
};

// One value of a document, with its place for messages.
class JsonNode {
public:
    JsonNode(const JsonDocument& doc, const Json& value) : doc_(&doc), value_(&value) {}

    const Json& value() const { return *value_; }
    JsonPosition position() const;
    // `message` followed by " at line L column C" of this value's end.
    Error error(const std::string& message) const;

    bool is_null() const { return value_->is_null(); }
    // Member of an object, none when absent. Fails unless this is an object.
    std::optional<JsonNode> find(std::string_view key) const;
    // Member that must be present: "missing field `key`" at the object's end.
    JsonNode require(std::string_view key) const;
    JsonNode at(std::size_t index) const;
    std::size_t size() const { return value_->size(); }

    // Typed reads: a value of another type is "invalid type: {found}, expected {what}".
    const Json::object_t& expect_object() const;
    const Json::array_t& expect_array() const;
    std::string as_string() const;
    bool as_bool() const;
    // A JSON integer within [0, max]; fractions, exponents, negatives refused.
    std::uint64_t as_unsigned(std::uint64_t max = UINT64_MAX) const;
    std::int64_t as_signed() const;
    double as_number() const;
    // Calls fn(key, node) for each member of an object, in document order.
    template <typename F>
    void for_each_member(F&& fn) const;

    // The type word used in messages (see describe_json_value).
    std::string describe() const;

private:
    const JsonDocument* doc_;
    const Json* value_;
};

class JsonDocument {
public:
    // Throws Error with the cause, line and column on any malformed text.
    static JsonDocument parse(std::string_view text);

    JsonNode root() const { return JsonNode(*this, *root_); }
    const Json& value() const { return *root_; }
    Json take() && { return std::move(*root_); }
    // Where `value`, a value of this document, ends.
    JsonPosition position_of(const Json& value) const;

private:
    friend class JsonDomBuilder;
    std::string text_;
    std::unique_ptr<Json> root_;
    // Each value of the document -> the byte offset after it. The values do
    // not move once the document is read, so their addresses are the keys.
    std::unordered_map<const Json*, std::size_t> ends_;
};

// An optional value as JSON: the value, or null when absent.
template <typename T>
Json json_or_null(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}

// Strict parse without positions kept: the plain value.
Json parse_json_strict(std::string_view text);

// Compact form: no white space between tokens; only the quotation mark, the
// backslash and control characters are escaped; ill-formed UTF-8 becomes U+FFFD.
std::string json_compact(const Json& value);
// Pretty form: two spaces per level, "key": value, "[]" for an empty array, no
// final line break.
std::string json_pretty(const Json& value);

JsonPosition position_at(std::string_view text, std::size_t offset);

// How a value is named in messages: "null", "boolean `true`", "string \"x\"",
// "integer `3`", "floating point `44100.0`", "map", "sequence", as in
// "invalid type: integer `3`, expected a string".
std::string describe_json_value(const Json& value);

template <typename F>
void JsonNode::for_each_member(F&& fn) const {
    expect_object();
    for (auto it = value_->begin(); it != value_->end(); ++it) fn(it.key(), JsonNode(*doc_, it.value()));
}

}  // namespace tolvane
