#pragma once
// Where the running program lives.

#include <filesystem>
#include <optional>

namespace tolvane::platform {

// The folder that holds the running executable; none when it cannot be told.
std::optional<std::filesystem::path> executable_dir();

}  // namespace tolvane::platform
