#pragma once
// The pending file of an open journal batch: a header line, then one op per
// line, each flushed to the disk as it is written. What is left of it after
// a crash is read back here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal/op.h"

namespace tolvane {

inline constexpr std::string_view kPendingExtension = "pending";

struct PendingHeader {
    std::string id;
    std::string label;
    bool operator==(const PendingHeader&) const = default;
};

// {"id":…,"label":…}
std::string pending_header_to_json(const PendingHeader& header);
// An object (keys in any order, unknown ones ignored) or an array of the id
// and the label; only white space may follow. Throws Error.
PendingHeader pending_header_from_json(std::string_view text);

// The text of a file the journal wrote line by line; none when it cannot be
// read at all, so that it stays for a later start instead of being taken for
// an empty one. A character cut in half by a crash becomes U+FFFD and only
// spoils its own line.
std::optional<std::string> read_journal_text(const std::filesystem::path& file);

// Whether a file is named "<batch id>.<extension>", the id as the journal
// makes them (32 lower-case hex digits). A user's file that happens to end
// so carries other characters in its name and is never taken for one.
bool is_batch_file_name(const std::filesystem::path& file, std::string_view extension);

// `<batch id>.pending` in the backups folder.
std::filesystem::path pending_file_path(const std::filesystem::path& backups_dir, std::string_view batch_id);

// The lines of a text split at line feeds; a carriage return before a line
// feed is dropped, and a last line without a line feed counts.
class PendingLines {
public:
    explicit PendingLines(std::string_view text) : rest_(text) {}
    std::optional<std::string_view> next_line();

private:
    std::string_view rest_;
    bool done_ = false;
};

// The next line that decodes as one op, or none at the end; lines that do
// not decode are skipped.
std::optional<Op> next_pending_op(PendingLines& lines);

// What a pending file holds: its header when the first line decodes, and
// every op line that decodes after it.
struct PendingContent {
    std::optional<PendingHeader> header;
    std::vector<Op> ops;
};
PendingContent read_pending_text(std::string_view text);

}  // namespace tolvane
