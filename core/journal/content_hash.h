#pragma once
// The content hash of the journal and the history: FNV-1a 64.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tolvane {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
// Files are hashed through one buffer of this size, never held whole.
inline constexpr std::size_t kHashBlockSize = 64 * 1024;

// Folds `bytes` into `hash` (start with kFnvOffsetBasis).
std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis);

// 16 lower-case hexadecimal digits, zero-padded.
std::string hash_hex(std::uint64_t hash);

// The FNV-1a 64 of a file's bytes. Throws Error (the system's) when it
// cannot be opened or read.
std::uint64_t hash_file(const std::filesystem::path& path);

}  // namespace tolvane
