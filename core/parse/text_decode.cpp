/*
 * Turns UTF-16LE and UTF-32LE bytes into UTF-8 and answers two questions about UTF-8 text. Both
 * decoders read whole little-endian units, settle what to do with values that are no scalar, and
 * hand the rest to one encoder. The encoder does not check its input, so that filtering has to
 * come first.
 */
#include "core/parse/text_decode.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/byte_order.h"

namespace tolvane {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

// The ranges pick one to four bytes, each after the lead carrying six bits. U+20AC falls in the
// three-byte range and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf16le_to_utf8(std::string_view bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = static_cast<char32_t>(load_le(bytes, 2 * i, 2));
        // A high surrogate in the last unit has no partner to read, so the bound is tested before
        // the next unit is loaded.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            const char32_t low = static_cast<char32_t>(load_le(bytes, 2 * (i + 1), 2));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Each half supplies ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. The extra increment then steps over the low half.
                append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Only the unpaired unit is replaced; the unit after it is read afresh on the next pass.
        append_utf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
    return out;
}

std::string utf32le_to_utf8(std::string_view bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 4;
    out.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const char32_t unit = static_cast<char32_t>(load_le(bytes, 4 * i, 4));
        if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) continue;
        append_utf8(out, unit);
    }
    return out;
}

bool second_character_is_colon(std::string_view text) {
    if (text.empty()) return false;
    const auto lead = static_cast<unsigned char>(text[0]);
    // The lead byte gives the first character's width, so the colon in "é:" is looked for at byte
    // 2, not byte 1.
    const std::size_t width = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return text.size() > width && text[width] == ':';
}

bool contains_alphanumeric(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT has already moved `i` past the ill-formed bytes when it reports a negative
        // value, so skipping them cannot stall the loop.
        if (c < 0) continue;
        if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
        const auto type = u_charType(c);
        // Number forms beyond plain digits count too, such as "½"; text made only of punctuation,
        // such as "--", yields false.
        if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) return true;
    }
    return false;
}

}  // namespace tolvane
