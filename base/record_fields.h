#pragma once
// Reading a JSON object into a record by a table of its keys: members are
// read in document order by the reader of their key, keys not in the table
// are skipped, and a required key that never came is reported after the
// whole object was read (so a wrong value earlier in the text is reported
// first).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tolvane {

struct RecordField {
    std::string_view key;
    bool required;
    std::function<void(const JsonNode&)> read;
};

// Throws Error: "missing field `{key}`" at the object's end, or what a
// reader throws.
void read_record(const JsonNode& object, std::initializer_list<RecordField> fields);

// A value already in memory (a command's argument) as a document, so its
// records are read with the same rules and messages as a file's.
JsonDocument document_of(const Json& value);

// Values whose type admits null: null reads as none.
std::optional<std::string> read_optional_text(const JsonNode& node);
std::optional<double> read_optional_number(const JsonNode& node);
template <typename T>
std::optional<T> read_optional_unsigned(const JsonNode& node) {
    if (node.is_null()) return std::nullopt;
    return static_cast<T>(node.as_unsigned(std::numeric_limits<T>::max()));
}
template <typename T>
T read_unsigned(const JsonNode& node) {
    return static_cast<T>(node.as_unsigned(std::numeric_limits<T>::max()));
}

}  // namespace tolvane
