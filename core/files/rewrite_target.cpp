/*
 * Resolves a path to the file that a rewrite should replace and refuses when that file has several
 * names. The link check comes first, so the hard link count is taken on the resolved file.
 */
#include "core/files/rewrite_target.h"

#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "core/files/paths.h"

namespace tolvane {

namespace fs = std::filesystem;

fs::path rewrite_target(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec) throw Error::system(ec).context(fmt::format("reading {}", path_to_text(path)));
    fs::path target = path;
    if (fs::is_symlink(status)) {
        // canonical follows the whole chain and also resolves links among the folders; a path that
        // is no link itself is returned as given.
        target = fs::canonical(path, ec);
        if (ec) {
            throw Error::system(ec).context(
                fmt::format("{} is a link, and the file it leads to can't be found", path_to_text(path)));
        }
    }
    const auto links = fs::hard_link_count(target, ec);
    if (ec) throw Error::system(ec).context(fmt::format("reading {}", path_to_text(target)));
    // A folder counts its subfolders' ".." entries as links too.
    if (links > 1 && !fs::is_directory(target, ec)) {
        fail("{} has {} hard links; rewriting it would leave the other names with the old content",
             path_to_text(target), links);
    }
    return target;
}

}  // namespace tolvane
