/*
 * Creates folders and files with access for their owner alone, and takes group and other access
 * away from paths that exist. The two create functions leave the mode of what is already there
 * unchanged; tightening it takes a call to keep_private. Failures are thrown as an Error built
 * from errno.
 */
#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"
#include "platform/linux/unique_fd.h"

namespace tolvane::platform {

namespace {

constexpr mode_t kPrivateFolder = 0700;
constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kGroupAndOthers = 0077;

}  // namespace

void create_private_folders(const std::filesystem::path& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) throw Error::from_errno(ENOTDIR);
        return;
    }
    // Parents come first, since mkdir makes one level only; the recursion stops at a folder that
    // exists or at the root, its own parent.
    if (folder.has_parent_path() && folder.parent_path() != folder) create_private_folders(folder.parent_path());
    // mkdir's mode passes through the umask, which never adds permissions.
    if (::mkdir(folder.c_str(), kPrivateFolder) == 0) return;
    const int err = errno;
    // Made by someone else meanwhile: taken as it is, when it is a folder.
    if (err == EEXIST && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
    throw Error::from_errno(err == EEXIST ? ENOTDIR : err);
}

void create_private_file(const std::filesystem::path& file) {
    const int raw = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateFile);
    // Saved before another call can overwrite errno; it is looked at only when the open failed.
    const int err = errno;
    const UniqueFd fd(raw);
    if (fd || err == EEXIST) return;
    throw Error::from_errno(err);
}

void keep_private(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw Error::from_errno(errno);
    if ((st.st_mode & kGroupAndOthers) == 0) return;
    // Masking with 07777 drops the file type bits that stat reports, so 0644 becomes 0600 and 0755
    // becomes 0700.
    if (::chmod(path.c_str(), st.st_mode & 07777 & ~kGroupAndOthers) != 0) throw Error::from_errno(errno);
}

}  // namespace tolvane::platform
