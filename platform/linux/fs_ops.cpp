#include "platform/fs_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/error.h"

namespace tolvane::platform {

namespace {

std::error_code errno_code(int value) { return {value, std::generic_category()}; }

// The target is reserved by creating it exclusively, then the source is
// renamed over the reservation. A rename may replace an empty folder with a
// folder and a file with a non-folder, so the reservation takes the
// source's shape.
std::error_code rename_over_placeholder(const char* from, const char* to, bool source_is_folder) {
    if (source_is_folder) {
        if (::mkdir(to, 0700) != 0) return errno_code(errno);
    } else {
        // Only the name is wanted: the descriptor closes at once.
        if (!UniqueFd(::open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600))) return errno_code(errno);
    }
    if (::rename(from, to) != 0) {
        int saved = errno;
        if (source_is_folder) {
            ::rmdir(to);
        } else {
            ::unlink(to);
        }
        return errno_code(saved);
    }
    return {};
}

}  // namespace

std::error_code rename_no_replace_fallback(const std::filesystem::path& from,
                                           const std::filesystem::path& to) noexcept {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return errno_code(errno);
    const bool is_folder = S_ISDIR(st.st_mode);
    if (!is_folder) {
        // A hard link is refused when the name is taken, so it claims the
        // target and places the file in one step.
        if (::link(from.c_str(), to.c_str()) == 0) {
            if (::unlink(from.c_str()) != 0) {
                int saved = errno;
                ::unlink(to.c_str());
                return errno_code(saved);
            }
            return {};
        }
        int err = errno;
        if (err == EEXIST || err == EXDEV || err == ENOENT || err == ENOTDIR || err == EACCES || err == EROFS) {
            return errno_code(err);
        }
        // The file system keeps no hard links (EPERM, EOPNOTSUPP, EMLINK):
        // reserve the name instead.
    }
    struct stat target {};
    if (::lstat(to.c_str(), &target) == 0) return errno_code(EEXIST);
    struct stat parent {};
    // Across volumes a reservation would be left behind for nothing.
    const auto to_parent = to.has_parent_path() ? to.parent_path() : std::filesystem::path(".");
    if (::stat(to_parent.c_str(), &parent) == 0 && parent.st_dev != st.st_dev) return errno_code(EXDEV);
    return rename_over_placeholder(from.c_str(), to.c_str(), is_folder);
}

std::error_code rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to) noexcept {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    int err = errno;
    // EINVAL and ENOSYS: the file system or the kernel lacks the flag.
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) return rename_no_replace_fallback(from, to);
    return errno_code(err);
}

void sync_folder(const std::filesystem::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw Error::from_errno(errno);
    const int rc = ::fsync(fd.get());
    const int err = errno;
    // Some file systems cannot flush a folder at all; their entries are as
    // safe as they will ever be.
    if (rc != 0 && err != EINVAL && err != EROFS) throw Error::from_errno(err);
}

void sync_file(const std::filesystem::path& file) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) throw Error::from_errno(errno);
    if (::fsync(fd.get()) != 0) throw Error::from_errno(errno);
}

DurableAppendFile::DurableAppendFile(const std::filesystem::path& file)
    : fd_(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    if (!fd_) throw Error::from_errno(errno);
}

void DurableAppendFile::append(std::string_view bytes) {
    if (!fd_) throw Error("the file is not open");
    while (!bytes.empty()) {
        ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::from_errno(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void DurableAppendFile::sync() {
    if (!fd_) throw Error("the file is not open");
    while (::fdatasync(fd_.get()) != 0) {
        if (errno == EINTR) continue;
        throw Error::from_errno(errno);
    }
}

void DurableAppendFile::close() noexcept { fd_.reset(); }

}  // namespace tolvane::platform
