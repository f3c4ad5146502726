/*
 * Makes random version 4 UUIDs as lowercase hex, plain or with hyphens.
 */
#include <fmt/format.h>

#include "platform/random.h"

namespace tolvane {

namespace {

std::string uuid_v4_hex() {
    unsigned char b[16];
    platform::random_bytes(b, sizeof b);
    // Keeps the low four bits: 0xAB becomes 0x4B. The next line keeps six, so 0xFF becomes 0xBF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    std::string hex;
    hex.reserve(32);
    for (unsigned char c : b) hex += fmt::format("{:02x}", c);
    return hex;
}

}  // namespace

std::string uuid_v4_simple() { return uuid_v4_hex(); }

std::string uuid_v4_hyphenated() {
    std::string h = uuid_v4_hex();
    // Groups of 8, 4, 4, 4 and 12 digits, 36 characters with the hyphens.
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace tolvane
