#pragma once
// A folder held open for writing into, whose names are reached from the open
// folder and never through a link: for folders that other people or programs
// can change while we write (a shared or synced backup drive). A link planted
// in place of a sub-folder or of a file being written is never followed.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_io.h"
#include "platform/folder_listing.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

class NoFollowFolder {
public:
    NoFollowFolder() = default;

    // The folder at `path`, following links on the way there: the place the
    // user named may itself be one. Sets `ec` on failure.
    static NoFollowFolder open(const std::filesystem::path& path, std::error_code& ec) noexcept;

    bool is_open() const { return static_cast<bool>(fd_); }

    // The folder named `name` in this one, never a link in its place: a link
    // fails with errc::too_many_symbolic_link_levels, anything else that is
    // no folder with errc::not_a_directory, a missing one with
    // errc::no_such_file_or_directory.
    NoFollowFolder open_folder(const std::string& name, std::error_code& ec) const noexcept;
    // Makes the folder `name` in this one; errc::file_exists when the name is taken.
    std::error_code make_folder(const std::string& name) const noexcept;

    // What the entry `name` is itself (a link is a link), with its size and
    // modification second; none when nothing is there or it cannot be looked at.
    std::optional<FileFacts> facts(const std::string& name) const noexcept;
    // The entries, as list_folder_entries has them.
    std::error_code list(std::vector<FolderEntry>& out) const;

    // Creates the file `name` for writing only when nothing is there, not
    // even a dangling link.
    ExclusiveFile create_file(const std::string& name, std::error_code& ec) const noexcept;
    // Gives the entry `name` this modification time; a link's own time,
    // never that of what it points to.
    std::error_code set_modified(const std::string& name, std::filesystem::file_time_type time) const noexcept;
    // Renames `from` onto `to`, both in this folder, replacing a file or a
    // link at `to` (never writing through it).
    std::error_code rename(const std::string& from, const std::string& to) const noexcept;
    // Removes the file or link `name` itself; what a link points to stays,
    // and a folder is refused.
    std::error_code remove_file(const std::string& name) const noexcept;
    // Removes the regular file `name` itself only when it was last modified
    // before `modified_before` and nothing holds it in use (ExclusiveFile,
    // mark_in_use): for leftovers of writers that were killed. Anything
    // else (a link, a folder, a file in use, a newer one, a file system
    // that cannot tell) stays: errc::device_or_resource_busy.
    std::error_code remove_unused_file(const std::string& name,
                                       std::filesystem::file_time_type modified_before) const noexcept;

private:
    explicit NoFollowFolder(int fd) : fd_(fd) {}
    UniqueFd fd_;
};

}  // namespace tolvane::platform
