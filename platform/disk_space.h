#pragma once
// How much a program may still write on a volume.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tolvane::platform {

// The bytes an ordinary user can still write on the volume that holds
// `path` (which must exist); none when the system cannot tell.
std::optional<std::uint64_t> available_bytes(const std::filesystem::path& path) noexcept;

}  // namespace tolvane::platform
