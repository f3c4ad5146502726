/*
 * Splits a project line into tokens and writes a token back in a form the splitter can read. Both
 * directions share the decoder, the white space test and the quote test, so they agree on what
 * separates tokens. Raw bytes enter through split_rpp_line, which repairs ill-formed UTF-8 first.
 * The decoder relies on that: it reads lengths from lead bytes and does not validate.
 */
#include "core/parse/rpp_line.h"

#include "base/text.h"

namespace tolvane {

namespace {

// Decodes the scalar at `pos` of well-formed UTF-8; advances `pos`.
char32_t next_scalar(std::string_view text, std::size_t& pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    std::size_t len = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    // A sequence cut short at the end of the text is decoded from the bytes present, so the loop
    // below never reads past the view.
    if (pos + len > text.size()) len = text.size() - pos;
    char32_t c = len == 1 ? byte : len == 2 ? (byte & 0x1F) : len == 3 ? (byte & 0x0F) : (byte & 0x07);
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos += len;
    return c;
}

bool is_quote(char32_t c) { return c == U'"' || c == U'\'' || c == U'`'; }

// Well-formed UTF-8 without the white space at its ends.
std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!is_rpp_white_space(next_scalar(text, next))) break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte, because the decoder can
        // only start at the beginning of a character.
        std::size_t last = end - 1;
        while (last > start && (static_cast<unsigned char>(text[last]) & 0xC0) == 0x80) --last;
        std::size_t after = last;
        if (!is_rpp_white_space(next_scalar(text, after))) break;
        end = last;
    }
    return text.substr(start, end - start);
}

}  // namespace

bool is_rpp_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

void split_valid_rpp_line(std::string_view valid, std::vector<std::string_view>& tokens) {
    tokens.clear();
    // Trimming first matters for an unclosed quote: its token runs to the end of the trimmed line
    // and so leaves out the line ending.
    const std::string_view line = trim_white_space(valid);
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = pos;
        const char32_t c = next_scalar(line, pos);
        if (is_rpp_white_space(c)) continue;
        // Quotes count only where a token starts. a"b is one token, while "a"b gives a and then b,
        // since the closing quote ends the token without needing a space.
        if (is_quote(c)) {
            // A quote is one byte and never part of a longer character.
            const std::size_t close = line.find(static_cast<char>(c), pos);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            tokens.push_back(line.substr(pos, end - pos));
            pos = close == std::string_view::npos ? line.size() : close + 1;
            continue;
        }
        std::size_t end = line.size();
        while (pos < line.size()) {
            const std::size_t at = pos;
            if (is_rpp_white_space(next_scalar(line, pos))) {
                end = at;
                break;
            }
        }
        tokens.push_back(line.substr(start, end - start));
    }
}

std::vector<std::string> split_rpp_line(std::string_view raw) {
    // Copied only when a byte must be replaced.
    std::string replaced;
    std::string_view valid = raw;
    if (!is_valid_utf8(raw)) {
        replaced = to_valid_utf8(raw);
        valid = replaced;
    }
    std::vector<std::string_view> views;
    split_valid_rpp_line(valid, views);
    // Copies the views into strings while `replaced`, which they may point into, is still alive.
    return {views.begin(), views.end()};
}

std::string rpp_quote(std::string_view token) {
    if (token.empty()) return "\"\"";
    bool has_space = false;
    for (std::size_t pos = 0; pos < token.size();) {
        if (is_rpp_white_space(next_scalar(token, pos))) has_space = true;
    }
    const bool starts_with_quote = is_quote(static_cast<unsigned char>(token.front()));
    // A quote further inside needs no quoting: it's stays as it is, because the tokenizer looks
    // for an opening quote only at a token's first character.
    if (!has_space && !starts_with_quote) return std::string(token);
    for (char quote : {'"', '\'', '`'}) {
        if (token.find(quote) == std::string_view::npos) return quote + std::string(token) + quote;
    }
    std::string text(token);
    // With all three quote characters present none can enclose the text unchanged, so this one
    // case does not read back as the same token.
    for (char& ch : text) {
        if (ch == '"') ch = '\'';
    }
    return "\"" + text + "\"";
}

}  // namespace tolvane
