#pragma once
// Writing a file that must not exist yet.

#include <filesystem>
#include <string_view>

namespace tolvane {

// Creates `path` exclusively (a name taken meanwhile, a dangling link
// included, fails with the system's "File exists") and writes `bytes`.
// Throws Error with the file system's text.
void write_new_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tolvane
