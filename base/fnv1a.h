#pragma once
// FNV-1a 64: the one small non-cryptographic hash of the program (content
// hashes of the journal and the history, names derived from paths).

#include <cstdint>
#include <string_view>

namespace tolvane {

inline constexpr std::uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ULL;
inline constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// Folds `bytes` into `hash` (start with kFnvOffsetBasis).
constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffsetBasis) {
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

}  // namespace tolvane
