/*
 * Makes folders through the standard library; an existing folder sets no error code, so nothing is
 * thrown.
 */
#include "core/files/folders.h"

#include <system_error>

#include "base/error.h"

namespace tolvane {

void create_folders(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw Error::system(ec);
}

}  // namespace tolvane
