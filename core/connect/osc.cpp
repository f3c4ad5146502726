/*
 * Encodes OSC messages without arguments and decodes received datagrams into a flat list. Decoding
 * starts with the whole packet as one element; an element is either a message or a bundle, and a
 * bundle decodes its own elements in turn, so messages come out in packet order. Lengths are
 * checked before bytes are read, and malformed input throws, which discards the messages already
 * decoded from that packet.
 */
#include "core/connect/osc.h"

#include <bit>
#include <cstring>

#include "base/byte_order.h"
#include "base/error.h"
#include "base/text.h"

namespace tolvane {

namespace {

// The explicit length keeps the NUL that is part of the tag; without it the view would end before
// it.
constexpr std::string_view kBundleTag{"#bundle\0", 8};
// Tag, time tag and one element's size: anything shorter holds no element.
constexpr std::size_t kSmallestBundleWithElement = 20;

// Sizes are added in 64 bits so a size field near 2^32 cannot wrap.
void need(std::string_view packet, std::uint64_t pos, std::uint64_t count) {
    if (pos + count > packet.size()) throw Error("OSC packet too short");
}

std::uint32_t read_u32(std::string_view packet, std::size_t pos) {
    need(packet, pos, 4);
    return static_cast<std::uint32_t>(load_be(packet, pos, 4));
}

std::uint64_t read_u64(std::string_view packet, std::size_t pos) {
    need(packet, pos, 8);
    return load_be(packet, pos, 8);
}

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::uint64_t padded(std::uint64_t size) { return (size + 3) / 4 * 4; }

// Positions count from the start of the current packet view, while nested decoders share one
// output list.
struct Decoder {
    std::string_view packet;
    std::vector<OscMessage>& out;

    void element(std::size_t begin, std::size_t end, int depth) {
        const std::string_view bytes = packet.substr(begin, end - begin);
        if (bytes.starts_with(kBundleTag)) {
            bundle(bytes, depth);
        } else {
            message(bytes);
        }
    }

    void bundle(std::string_view bytes, int depth) {
        if (depth >= kMaxOscBundleDepth) throw Error("OSC bundles nest too deeply");
        // A bundle without elements is valid and adds no messages.
        if (bytes.size() < kSmallestBundleWithElement) return;
        // Skips the 8-byte tag and the 8-byte time tag, whose value is not used.
        std::uint64_t pos = 16;
        while (pos + 4 <= bytes.size()) {
            const std::uint64_t size = read_u32(bytes, pos);
            pos += 4;
            need(bytes, pos, size);
            // An element of size 0 ends in a throw, as it holds no address.
            Decoder{bytes, out}.element(pos, pos + size, depth + 1);
            pos += size;
        }
    }

    void message(std::string_view bytes) {
        OscString address = read_osc_string(bytes, 0);
        if (!address.text.starts_with('/')) throw Error("not an OSC message");
        OscMessage decoded{std::move(address.text), {}};
        std::size_t pos = address.next;
        // A message may end right after its address; it then has no arguments.
        if (pos < bytes.size()) {
            OscString tags = read_osc_string(bytes, pos);
            pos = tags.next;
            // Drops the leading comma. An empty tag string has nothing to drop, and substr(1) on
            // it would throw.
            const std::string_view types = std::string_view(tags.text).substr(tags.text.empty() ? 0 : 1);
            for (const char tag : types) decoded.arguments.push_back(argument(bytes, tag, pos));
        }
        out.push_back(std::move(decoded));
    }

    // Reads one argument and moves pos past it, so the next tag finds its own data. For the tags
    // "if", the float is read 4 bytes after the integer.
    static OscArgument argument(std::string_view bytes, char tag, std::size_t& pos) {
        switch (tag) {
            case 'i': {
                const auto value = static_cast<std::int32_t>(read_u32(bytes, pos));
                pos += 4;
                return value;
            }
            case 'f': {
                const float value = std::bit_cast<float>(read_u32(bytes, pos));
                pos += 4;
                return value;
            }
            case 'h': {
                const auto value = static_cast<std::int64_t>(read_u64(bytes, pos));
                pos += 8;
                return value;
            }
            case 'd': {
                const double value = std::bit_cast<double>(read_u64(bytes, pos));
                pos += 8;
                return value;
            }
            case 's':
            case 'S': {
                OscString text = read_osc_string(bytes, pos);
                pos = text.next;
                return std::move(text.text);
            }
            case 'b': {
                const std::uint64_t size = read_u32(bytes, pos);
                // The padding is checked too, because the next argument starts after it: a blob of
                // 5 bytes takes 4 + 8 = 12.
                need(bytes, pos + 4, padded(size));
                pos += 4 + padded(size);
                return OscOther{};
            }
            case 'c':
            case 'm':
            case 'r':
                need(bytes, pos, 4);
                pos += 4;
                return OscOther{};
            case 't':
                need(bytes, pos, 8);
                pos += 8;
                return OscOther{};
            // Tags such as T, F and N have no bytes in the packet, so pos stays.
            default: return OscOther{};
        }
    }
};

}  // namespace

std::string encode_osc_message(std::string_view address) {
    std::string out(address);
    // The string needs at least one NUL, so a length that is already a multiple of 4 gets four: 6
    // characters become 8 bytes, and 8 become 12.
    out.append(4 - address.size() % 4, '\0');
    out.append(",\0\0\0", 4);
    return out;
}

OscString read_osc_string(std::string_view packet, std::size_t pos) {
    const std::size_t nul = pos < packet.size() ? packet.find('\0', pos) : std::string_view::npos;
    if (nul == std::string_view::npos) throw Error("unterminated OSC string");
    // Counts the terminator and padding from pos: at pos 8, a text of 3 bytes gives 12 and one of
    // 4 gives 16.
    const std::uint64_t next = pos + (nul - pos) / 4 * 4 + 4;
    if (next > packet.size()) throw Error("OSC string runs past the packet");
    return OscString{to_valid_utf8(packet.substr(pos, nul - pos)), static_cast<std::size_t>(next)};
}

std::vector<OscMessage> decode_osc_packet(std::string_view packet) {
    std::vector<OscMessage> messages;
    Decoder{packet, messages}.element(0, packet.size(), 0);
    return messages;
}

std::optional<double> osc_number(const OscArgument& argument) {
    if (const auto* i = std::get_if<std::int32_t>(&argument)) return *i;
    if (const auto* f = std::get_if<float>(&argument)) return *f;
    // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them exactly.
    if (const auto* h = std::get_if<std::int64_t>(&argument)) return static_cast<double>(*h);
    if (const auto* d = std::get_if<double>(&argument)) return *d;
    return std::nullopt;
}

}  // namespace tolvane
