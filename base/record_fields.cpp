/*
 * Fills a record in two passes: the first hands each member to the reader of its key and marks the
 * key as seen, the second throws for a required key left unmarked.
 */
#include "base/record_fields.h"

#include <vector>

#include <fmt/format.h>

namespace tolvane {

void read_record(const JsonNode& object, std::initializer_list<RecordField> fields) {
    object.expect_object();
    std::vector<bool> seen(fields.size(), false);
    object.for_each_member([&](const std::string& key, const JsonNode& value) {
        std::size_t i = 0;
        for (const RecordField& field : fields) {
            if (field.key == key) {
                field.read(value);
                seen[i] = true;
                return;
            }
            ++i;
        }
    });
    std::size_t i = 0;
    for (const RecordField& field : fields) {
        // A required member that is null still counts as seen; whether null is acceptable is up to
        // its reader.
        if (field.required && !seen[i]) throw object.error(fmt::format("missing field `{}`", field.key));
        ++i;
    }
}

// Positions in messages therefore refer to the compact text, which is a single line.
JsonDocument document_of(const Json& value) { return JsonDocument::parse(json_compact(value)); }

std::optional<std::string> read_optional_text(const JsonNode& node) {
    if (node.is_null()) return std::nullopt;
    return node.as_string();
}

std::optional<double> read_optional_number(const JsonNode& node) {
    if (node.is_null()) return std::nullopt;
    return node.as_number();
}

}  // namespace tolvane
