/*
 * Draws random bytes and encodes them as printable text, four bytes to five characters, without
 * padding.
 */
#include "app/startup/invoke_key.h"

#include <stdexcept>
#include <string_view>

#include "base/byte_order.h"
#include "platform/random.h"

namespace tolvane {

namespace {

constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::size_t kInvokeKeyBytes = 16;

}  // namespace

std::string z85_encode(const unsigned char* bytes, std::size_t size) {
    if (size % 4 != 0) throw std::invalid_argument("Z85 needs a multiple of four bytes");
    std::string out;
    out.reserve(size / 4 * 5);
    for (std::size_t i = 0; i < size; i += 4) {
        // Five base-85 digits hold any 32-bit value, since 85^5 is 4437053125. Digits come out
        // lowest first, so the group is filled from the back: 100 gives 15 ('f'), then 1, then
        // zeros, hence "0001f".
        auto value = static_cast<std::uint32_t>(load_be(bytes + i, 4));
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = kZ85Alphabet[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::string make_invoke_key() {
    std::array<unsigned char, kInvokeKeyBytes> bytes{};
    platform::random_bytes(bytes.data(), bytes.size());
    return z85_encode(bytes.data(), bytes.size());
}

}  // namespace tolvane
