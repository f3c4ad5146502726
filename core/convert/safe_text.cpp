/*
 * Both cleaners copy printable ASCII as it is and send other text through to_valid_utf8, then
 * scalar by scalar into a new string. One puts a space for each control, which keeps words apart;
 * the other drops what it refuses.
 */
#include "core/convert/safe_text.h"

#include "base/text.h"

namespace tolvane {

namespace {

// Calls `keep(scalar, bytes)` for each scalar of well-formed UTF-8.
template <typename F>
void each_scalar(std::string_view text, F&& keep) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        // The length rests on the lead byte alone and the following bytes are not checked, so
        // callers must repair the text first. C3 A9 gives length 2 and (3 << 6) | 0x29 = 0xE9.
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? lead : len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
        keep(c, text.substr(pos, len));
        pos += len;
    }
}

bool needs_work(std::string_view text) {
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte >= 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string controls_to_spaces(std::string_view text) {
    if (!needs_work(text)) return std::string(text);
    const std::string valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    each_scalar(valid, [&](char32_t c, std::string_view bytes) {
        // U+0080 to U+009F take two bytes in UTF-8 but become one space.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            out += ' ';
        } else {
            out += bytes;
        }
    });
    return out;
}

std::string xml_allowed_text(std::string_view text) {
    if (!needs_work(text)) return std::string(text);
    const std::string valid = to_valid_utf8(text);
    std::string out;
    out.reserve(valid.size());
    each_scalar(valid, [&](char32_t c, std::string_view bytes) {
        const bool forbidden = (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) || c == 0xFFFE || c == 0xFFFF;
        if (!forbidden) out += bytes;
    });
    return out;
}

}  // namespace tolvane
