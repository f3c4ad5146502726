#pragma once
// File-system operations the journal needs to be crash-safe: a rename that
// never replaces what is already at the target, flushing a file's content
// and a folder's entries to the disk, and whether a name is taken.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

// Renames `from` to `to` (a file, a link or a folder) unless something
// already exists at `to`. Returns no error on success; otherwise the
// system's code, among them errc::file_exists when the target is taken and
// errc::cross_device_link when the two lie on different volumes. The check
// and the rename are one step: no other writer can slip in between.
std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// The same without the system's one-step rename, for file systems that do
// not offer it: an exclusive hard link (or an exclusively created
// placeholder that the rename then replaces) guards the target. Used by
// rename_no_replace when the system refuses the one-step form; open to tests.
std::error_code rename_no_replace_fallback(const std::filesystem::path& from, const std::filesystem::path& to) noexcept;

// Whether anything is at `path` itself: a link counts as present and is not
// followed, so a dangling link still takes its name.
inline bool entry_exists(const std::filesystem::path& path) noexcept {
    std::error_code ec;
    static_cast<void>(std::filesystem::symlink_status(path, ec));
    return !ec;
}

// Forces the entries of a folder (names created, renamed or removed in it) to
// the disk. Throws Error with the system's text.
void sync_folder(const std::filesystem::path& folder);

// Forces the content of a closed regular file to the disk (one another
// library wrote and closed). Throws Error with the system's text.
void sync_file(const std::filesystem::path& file);

// A file opened for appending whose every append can be forced to the disk.
// Closed when destroyed.
class DurableAppendFile {
public:
    DurableAppendFile() = default;
    // Opens `file` for appending, creating it when absent. Throws Error.
    explicit DurableAppendFile(const std::filesystem::path& file);

    bool is_open() const { return static_cast<bool>(fd_); }
    // Writes all of `bytes` at the end, retrying interrupted and short
    // writes. Throws Error.
    void append(std::string_view bytes);
    // Forces what was written to the disk. Throws Error.
    void sync();
    void close() noexcept;

private:
    UniqueFd fd_;
};

}  // namespace tolvane::platform
