#pragma once
// The content hash of the journal and the history: FNV-1a 64.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/fnv1a.h"

namespace tolvane {

// Files are hashed through one buffer of this size, never held whole.
inline constexpr std::size_t kHashBlockSize = 64 * 1024;

// 16 lower-case hexadecimal digits, zero-padded.
std::string hash_hex(std::uint64_t hash);

// The FNV-1a 64 of a file's bytes. Throws Error (the system's) when it
// cannot be opened or read.
std::uint64_t hash_file(const std::filesystem::path& path);

}  // namespace tolvane
