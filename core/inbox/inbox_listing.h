#pragma once
// The inbox listing: the recent files of the inbox folders that the user has
// not dealt with yet, each with its kind, its audio header facts, a
// suggested project and a sample-rate warning.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/inbox/suggestions.h"
#include "core/parse/audio_header.h"

namespace tolvane {

// Files last written longer ago than this (45 days) are not listed.
inline constexpr std::int64_t kInboxRecentSeconds = 3'888'000;

struct InboxItem {
    std::string path;
    std::string name;
    std::uint64_t size = 0;     // 0 when it cannot be read
    std::int64_t modified = 0;  // last write, Unix seconds
    std::string kind;           // never "other": such files are not listed
    std::optional<AudioInfo> audio;
    std::optional<InboxSuggestion> suggestion;
    std::optional<std::string> warning;
};

// {"path","name","size","modified","kind","audio","suggestion","warning"}
void to_json(Json& j, const InboxItem& item);

// Walks each folder two levels deep (its files and the files of its direct
// subfolders; names starting with "." and links are passed over) and lists
// every file whose kind is not "other", that was written at most 45 days
// before `now`, and that has no `inbox` row at least as new as its last
// write and its creation. Suggested files come first, then newest first;
// equal times keep the walk's order. A missing or unreadable folder lists
// nothing; a failing row lookup fails the listing.
std::vector<InboxItem> list_inbox_items(Database& db, const std::vector<std::filesystem::path>& folders,
                                        const IndexedProjects& projects, std::int64_t now);

// "44.1 kHz file; the project is 48 kHz" when the rates differ.
std::optional<std::string> sample_rate_warning(std::uint32_t file_rate, std::optional<std::uint32_t> project_rate);

}  // namespace tolvane
