#pragma once
// Unsigned numbers stored in a fixed number of bytes, least significant byte
// first (little-endian: RIFF, FL Studio, Audacity) or most significant first
// (big-endian: AIFF, FLAC, OSC). The one way file formats and wire messages
// read and write them; the caller checks that the bytes are there.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvane {

// The number in the `width` bytes (0 to 8) at `p`.
constexpr std::uint64_t load_le(const unsigned char* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{p[i]} << (8 * i);
    return value;
}

constexpr std::uint64_t load_be(const unsigned char* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

// The same, `at` bytes into `bytes`.
inline std::uint64_t load_le(std::string_view bytes, std::size_t at, std::size_t width) {
    return load_le(reinterpret_cast<const unsigned char*>(bytes.data()) + at, width);
}

inline std::uint64_t load_be(std::string_view bytes, std::size_t at, std::size_t width) {
    return load_be(reinterpret_cast<const unsigned char*>(bytes.data()) + at, width);
}

// Appends the low `width` bytes (0 to 8) of `value`.
inline void append_le(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline void append_be(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace tolvane
