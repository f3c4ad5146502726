#pragma once
// Listing a folder as cheaply as the system allows: the names of its entries
// with the type the listing itself carries, so that walking a large tree
// costs one listing per folder and no look-up per entry. Only what needs a
// size or a time asks for it, once, through file_facts.

#include <cstdint>
#include <filesystem>
#include <memory>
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

// A folder held open while a walk is inside it: listing it, looking at its
// entries and opening the folders listed in it start from the open folder
// and never resolve its whole path again.
class FolderHandle {
public:
    FolderHandle();  // holds no folder
    ~FolderHandle();
    FolderHandle(FolderHandle&& other) noexcept;
    FolderHandle& operator=(FolderHandle&& other) noexcept;
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    // The folder at `folder` (following links); one that cannot be opened
    // gives a handle holding nothing and sets `error`.
    static FolderHandle open(const std::filesystem::path& folder, std::error_code& error);
    // The folder named `name` in this one; a link in its place is not
    // followed (it fails like a file).
    FolderHandle open_folder(const std::string& name, std::error_code& error) const;

    explicit operator bool() const { return state_ != nullptr; }

    // The entries, as list_folder_entries has them; call once per handle.
    std::error_code list(std::vector<FolderEntry>& out);
    // What the entry `name` leads to, as file_facts has it.
    std::optional<FileFacts> facts(const std::string& name) const;

private:
    struct State;
    explicit FolderHandle(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tolvane::platform
