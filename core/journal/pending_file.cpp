/*
 * Writes the header of a pending file and reads back what such a file holds. read_pending_text
 * splits the text into lines, takes the first as the header and only then collects ops from the
 * rest, so a damaged op line costs that op alone.
 */
#include "core/journal/pending_file.h"

#include <fstream>
#include <iterator>

#include "base/error.h"
#include "base/json.h"
#include "base/text.h"

namespace tolvane {

std::string pending_header_to_json(const PendingHeader& header) {
    Json value = Json::object();
    value["id"] = header.id;
    value["label"] = header.label;
    return json_compact(value);
}

PendingHeader pending_header_from_json(std::string_view text) {
    const auto doc = JsonDocument::parse(text);
    const auto root = doc.root();
    if (root.value().is_array()) {
        // The array form has no keys, so the order is fixed: the id, then the label.
        if (root.size() != 2) throw root.error(fmt::format("invalid length {}, expected 2 elements", root.size()));
        return PendingHeader{root.at(0).as_string(), root.at(1).as_string()};
    }
    root.expect_object();
    return PendingHeader{root.require("id").as_string(), root.require("label").as_string()};
}

std::filesystem::path pending_file_path(const std::filesystem::path& backups_dir, std::string_view batch_id) {
    return backups_dir / (std::string(batch_id) + "." + std::string(kPendingExtension));
}

// The returned views point into the text given to the constructor, which must outlive them.
// "a\r\nb" gives "a", then "b", then none. "a\n" gives only "a", because done_ is set once nothing
// follows the line feed. An empty line in between is returned as an empty view, not as the end.
std::optional<std::string_view> PendingLines::next_line() {
    if (done_) return std::nullopt;
    const auto end = rest_.find('\n');
    std::string_view line;
    if (end == std::string_view::npos) {
        done_ = true;
        if (rest_.empty()) return std::nullopt;
        line = rest_;
        rest_ = {};
    } else {
        line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        if (rest_.empty()) done_ = true;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::optional<Op> next_pending_op(PendingLines& lines) {
    while (auto line = lines.next_line()) {
        try {
            return op_from_json(*line);
        } catch (const Error&) {
            // A line cut short by a crash, or anything else unreadable.
        }
    }
    return std::nullopt;
}

PendingContent read_pending_text(std::string_view text) {
    PendingContent content;
    PendingLines lines(text);
    const auto first = lines.next_line();
    if (!first) return content;
    try {
        content.header = pending_header_from_json(*first);
    } catch (const Error&) {
        // Without a header no batch id is known for the op lines, so none of them is returned.
        return content;
    }
    while (auto op = next_pending_op(lines)) content.ops.push_back(std::move(*op));
    return content;
}

std::optional<std::string> read_journal_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return to_valid_utf8(bytes);
}

bool is_batch_file_name(const std::filesystem::path& file, std::string_view extension) {
    // extension() includes the dot, so one is put before the given extension. For "pending", the
    // name "song.pending" passes here but fails the length check below, and an upper-case "A"
    // among 32 characters fails the digit check.
    if (file.extension().native() != "." + std::string(extension)) return false;
    const std::string stem = file.stem().native();
    if (stem.size() != 32) return false;
    for (char c : stem) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace tolvane
