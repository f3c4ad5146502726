#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace tolvane::platform {

std::optional<std::int64_t> file_created_secs(const std::filesystem::path& path) noexcept {
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_BTIME, &info) != 0) return std::nullopt;
    // File systems without birth times (and older kernels) leave the bit unset.
    if ((info.stx_mask & STATX_BTIME) == 0) return std::nullopt;
    return static_cast<std::int64_t>(info.stx_btime.tv_sec);
}

}  // namespace tolvane::platform
