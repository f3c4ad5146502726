#pragma once
// A file that this process created itself, exclusively: the primitive behind
// the atomic rewrite and every copy that must never overwrite a file that is
// already there.

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

class ExclusiveFile {
public:
    // Creates `path` for writing only when nothing is there, not even a
    // dangling link. Sets `ec` (errc::file_exists when taken) on failure.
    static ExclusiveFile create(const std::filesystem::path& path, std::error_code& ec) noexcept;
    // The same, throwing Error with the system's text ("File exists (os error 17)").
    static ExclusiveFile create(const std::filesystem::path& path);

    ExclusiveFile() = default;

    bool is_open() const { return static_cast<bool>(fd_); }
    // Writes all of `bytes`, retrying short and interrupted writes. Throws Error.
    void write_all(std::string_view bytes);
    // Appends the whole content of the regular file `source`. Throws Error;
    // refuses anything but a regular file (it never blocks on a pipe).
    void copy_from(const std::filesystem::path& source);
    // Sets the permission bits. Throws Error.
    void set_permissions(std::filesystem::perms perms);
    // Forces the content to the disk. Throws Error.
    void sync();
    // Closes, reporting a failure of the last writes. Throws Error.
    void close();

private:
    friend class NoFollowFolder;  // creates them inside a folder it holds open
    explicit ExclusiveFile(int fd) : fd_(fd) {}
    UniqueFd fd_;
};

// Marks a file this process is writing (created by another library) as in
// use for as long as it stays open, as ExclusiveFile does for its own: a
// sweep of leftover temporary files passes over it. Never fails.
void mark_in_use(std::FILE* file) noexcept;

// The text of the refusal of anything that is neither a regular file nor a
// folder where a file is read.
inline constexpr std::string_view kNotRegularFileText = "not a regular file (a pipe, a device or a socket)";

// A regular file opened for reading, with its size when it was opened.
struct RegularFile {
    UniqueFd fd;
    std::uint64_t size = 0;
};

// Opens `path` (following links) for reading only when it is a regular file.
// Anything else is refused before it could block the caller: a folder with
// the system's "Is a directory (os error 21)", a pipe, a device or a socket
// with kNotRegularFileText. Throws Error.
RegularFile open_regular_file(const std::filesystem::path& path);

// open_regular_file as a stdio stream ("rb") for libraries that read
// through one; the caller closes it. Throws Error.
std::FILE* open_regular_stream(const std::filesystem::path& path);

// For libraries that open a file themselves: throws Error with
// kNotRegularFileText when `path` names a pipe, a device or a socket. Missing
// files and folders are left to the library's own failure.
void refuse_special_file(const std::filesystem::path& path);

// A regular file opened for reading, for decoders that pull bytes and seek
// themselves.
class ReadFile {
public:
    // Throws Error with the system's text; refuses what open_regular_file refuses.
    static ReadFile open(const std::filesystem::path& path);

    ReadFile() = default;

    bool seekable() const { return size_ >= 0; }
    std::int64_t size() const { return size_; }
    // Up to `size` bytes; 0 at the end. Sets `error` (an errno value) and
    // returns -1 on failure.
    std::int64_t read(void* buffer, std::size_t size, int& error) noexcept;
    // To `offset` from the start (whence 0), the position (1) or the end (2);
    // the new position, or -1 with `error` set.
    std::int64_t seek(std::int64_t offset, int whence, int& error) noexcept;

private:
    ReadFile(int fd, std::int64_t size) : fd_(fd), size_(size) {}
    UniqueFd fd_;
    std::int64_t size_ = -1;
};

// Forces the entries of `folder` (created or renamed names) to the disk;
// false when the system refused. Never throws.
bool sync_folder_entries(const std::filesystem::path& folder) noexcept;

// The whole content of the regular file at `path`, byte for byte; none when
// nothing is there. Anything else that keeps it from being read (no right to
// read, a folder, a pipe, a read error, more than `max_bytes`) throws Error.
// It never blocks on a pipe, and a larger file is refused from its size
// before any of it is read.
std::optional<std::string> read_file_if_present(const std::filesystem::path& path, std::size_t max_bytes);

}  // namespace tolvane::platform
