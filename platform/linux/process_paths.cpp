/*
 * Finds the running program's folder through the /proc/self/exe link, giving none when the link
 * cannot be read.
 */
#include "platform/shell/process_paths.h"

#include <system_error>

namespace tolvane::platform {

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

}  // namespace tolvane::platform
