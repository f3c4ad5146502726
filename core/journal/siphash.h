#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), the keyed
// hash of the older snapshot folder names.

#include <cstdint>
#include <string_view>

namespace tolvane {

std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace tolvane
