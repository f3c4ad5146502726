#include "platform/folder_tip.h"

namespace tolvane::platform {

void write_folder_tip(const std::filesystem::path&, std::string_view) {
    // No file manager on Linux reads a per-folder tip file, and a stray
    // desktop.ini in every project folder would only clutter the library.
}

}  // namespace tolvane::platform
