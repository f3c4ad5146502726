/*
 * Makes the folder first, then writes; only the write's errors gain the path, since write_atomic
 * gives none. A bare file name has no folder to make.
 */
#include "core/deliver/write_via_partial.h"

#include "base/error.h"
#include "core/files/atomic_write.h"

namespace tolvane {

namespace fs = std::filesystem;

void write_via_partial(const fs::path& target, std::string_view bytes) {
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw Error::system(ec);
    }
    with_context("writing " + target.string(), [&] { write_atomic(target, bytes); });
}

}  // namespace tolvane
