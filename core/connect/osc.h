#pragma once
// The small part of Open Sound Control that Ardour and Mixbus need: messages
// without arguments going out, and messages and bundles of typed arguments
// coming back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tolvane {

// An argument of a type the application does not read (blobs, colours,
// MIDI, time tags, true/false/nil...).
struct OscOther {
    bool operator==(const OscOther&) const = default;
};

using OscArgument = std::variant<std::int32_t, float, std::string, std::int64_t, double, OscOther>;

struct OscMessage {
    std::string address;
    std::vector<OscArgument> arguments;

    bool operator==(const OscMessage&) const = default;
};

// Bundles nest no deeper than this; a deeper packet is refused.
inline constexpr int kMaxOscBundleDepth = 16;

// One message with `address` and no arguments: the address, 1 to 4 NULs up
// to a multiple of 4, then "," and three NULs.
std::string encode_osc_message(std::string_view address);

// The messages of one datagram in order, bundles opened depth first. Throws
// "OSC packet too short", "not an OSC message", "unterminated OSC string",
// "OSC string runs past the packet" or "OSC bundles nest too deeply".
std::vector<OscMessage> decode_osc_packet(std::string_view packet);

struct OscString {
    std::string text;  // invalid UTF-8 replaced
    std::size_t next = 0;
};

// The OSC string at `pos` and the position after its padding.
OscString read_osc_string(std::string_view packet, std::size_t pos);

// The number an argument holds (i, f, h or d), or none.
std::optional<double> osc_number(const OscArgument& argument);

}  // namespace tolvane
