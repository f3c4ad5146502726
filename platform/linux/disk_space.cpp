/*
 * Asks statvfs how many bytes an unprivileged process may still use; a failed call gives nullopt.
 */
#include "platform/disk_space.h"

#include <sys/statvfs.h>

namespace tolvane::platform {

std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path) noexcept {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // Counted in f_frsize units: 1000 blocks of 4096 give 4096000.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

}  // namespace tolvane::platform
