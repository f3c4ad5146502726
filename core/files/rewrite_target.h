#pragma once
// Which file a rewrite of a path must replace so that every name of the
// file sees the new content. A rewrite replaces a file through a temporary
// name and a rename: over a symbolic link that would put a plain file where
// the link was, and a file with other hard links would keep its old content
// under those names.

#include <filesystem>

namespace tolvane {

// The end of `path`'s chain of symbolic links, or `path` itself when it is
// no link. Throws Error when a link leads nowhere (or in a circle), or when
// the file has other hard links: only a write in place could keep those,
// and a write in place is not safe to stop half-way.
std::filesystem::path rewrite_target(const std::filesystem::path& path);

}  // namespace tolvane
