#pragma once
// The invoke key: a fresh secret per run that every command call must carry.

#include <array>
#include <cstdint>
#include <string>

namespace tolvane {

// Z85 text of `bytes` (a multiple of four long): each group of four bytes,
// read big-endian, becomes five characters of the Z85 alphabet.
std::string z85_encode(const unsigned char* bytes, std::size_t size);

// 16 bytes from the system's cryptographic random source, as 20 Z85
// characters.
std::string make_invoke_key();

}  // namespace tolvane
