#include "platform/named_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/error.h"

namespace tolvane::platform {

namespace {

// A pipe of this user's, opened without following a link and without
// waiting, and checked again once open so nothing swapped in between counts.
UniqueFd open_own_pipe(const std::filesystem::path& path, int mode) {
    struct stat before {};
    if (::lstat(path.c_str(), &before) != 0) throw Error::from_errno(errno);
    if (!S_ISFIFO(before.st_mode) || before.st_uid != ::getuid()) throw Error::from_errno(EPERM);
    UniqueFd fd(::open(path.c_str(), mode | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) throw Error::from_errno(errno);
    struct stat after {};
    if (::fstat(fd.get(), &after) != 0) throw Error::from_errno(errno);
    if (after.st_dev != before.st_dev || after.st_ino != before.st_ino) throw Error::from_errno(EPERM);
    return fd;
}

}  // namespace

PipeWriter open_named_pipe_for_writing(const std::filesystem::path& path) {
    return PipeWriter(open_own_pipe(path, O_WRONLY));
}

PipeReader open_named_pipe_for_reading(const std::filesystem::path& path) {
    return PipeReader(open_own_pipe(path, O_RDONLY));
}

}  // namespace tolvane::platform
