#pragma once
// When a file came to be: the creation (birth) time that some file systems
// record beside the last write time.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tolvane::platform {

// The creation time in whole Unix seconds (rounded down), following links;
// none when the file system does not record it or the file cannot be
// examined. Never throws.
std::optional<std::int64_t> file_created_secs(const std::filesystem::path& path) noexcept;

}  // namespace tolvane::platform
