#pragma once
// Making folders.

#include <filesystem>

namespace tolvane {

// Creates `folder` and every missing folder above it; one that exists
// already is fine. Throws Error with the file system's text alone.
void create_folders(const std::filesystem::path& folder);

}  // namespace tolvane
