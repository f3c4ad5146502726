/*
 * Exclusive creation comes first, so a taken name fails before a byte is written.
 */
#include "core/files/new_file.h"

#include "platform/file_io.h"

namespace tolvane {

void write_new_file(const std::filesystem::path& path, std::string_view bytes) {
    platform::ExclusiveFile file = platform::ExclusiveFile::create(path);
    file.write_all(bytes);
    file.close();
}

}  // namespace tolvane
