#pragma once
// Listing a folder as cheaply as the system allows: the names of its entries
// with the type the listing itself carries, so that walking a large tree
// costs one listing per folder and no look-up per entry. Only what needs a
// size or a time asks for it, once, through file_facts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tolvane::platform {

// What an entry is itself: a link is a link, whatever it points to.
enum class EntryType : std::uint8_t { File, Folder, Link, Other };

struct FolderEntry {
    std::string name;  // as the file system has it, never "." or ".."
    EntryType type = EntryType::Other;
};

// The entries of `folder` in the order the system lists them, appended to
// `out`. A listing cut short by an error keeps the entries read before it
// and returns the error; a folder that cannot be opened returns the error
// with nothing appended. Where the file system does not say what an entry
// is, the entry is looked at (not following links).
std::error_code list_folder_entries(const std::filesystem::path& folder, std::vector<FolderEntry>& out);

// What a path leads to, following links: its type, its length in bytes and
// its last modification time in whole Unix seconds (rounded down). None
// when it cannot be looked at.
struct FileFacts {
    EntryType type = EntryType::Other;
    std::uint64_t size = 0;
    std::int64_t modified_secs = 0;
};
std::optional<FileFacts> file_facts(const std::filesystem::path& path);

}  // namespace tolvane::platform
