#include "core/deliver/write_via_partial.h"

#include "base/error.h"
#include "platform/file_io.h"

namespace tolvane {

namespace fs = std::filesystem;

fs::path partial_path(const fs::path& target) {
    const std::string name = target.filename().string();
    const auto dot = name.rfind('.');
    // A name whose only dot is its first character has no extension.
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return target.parent_path() / (stem + ".partial");
}

void write_via_partial(const fs::path& target, std::string_view bytes) {
    std::error_code ec;
    if (target.has_parent_path()) {
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw Error::system(ec);
    }
    const fs::path partial = partial_path(target);
    platform::ExclusiveFile file;
    try {
        // A partial file left by an earlier failed write is replaced; removing
        // it first means a link there is never written through.
        fs::remove(partial, ec);
        file = platform::ExclusiveFile::create(partial);
    } catch (...) {
        throw current_error().context("writing " + target.string());
    }
    file.write_all(bytes);
    file.sync();
    file.close();
    fs::rename(partial, target, ec);
    if (ec) throw Error::system(ec);
    platform::sync_folder_entries(target.parent_path().empty() ? fs::path(".") : target.parent_path());
}

}  // namespace tolvane
