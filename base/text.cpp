/*
 * Text helpers over UTF-8 bytes, with ICU supplying case mapping and character properties. The
 * functions that look at characters decode them in place with U8_NEXT or U8_PREV, which move an
 * index and give a negative value for an ill-formed sequence; each caller decides what that means.
 * Results are cut at the offsets where characters begin, so a character is not split. Functions
 * that return a string_view point into the caller's text, which must outlive them.
 */
#include "base/text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tolvane {

namespace {

// Full case mapping with the root locale, so the result is the same everywhere.
template <typename Map>
std::string case_mapped(std::string_view text, Map map) {
    // The mapping runs on UTF-16 and may change the length, so it can't be done in place.
    // Ill-formed input comes out as U+FFFD.
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    map(u);
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool is_number(UChar32 c) {
    // Covers digits such as "5", letter numbers such as "Ⅷ" and others such as "½".
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The check for `c >= 0` comes first because a decoding error arrives here as a negative value.
bool is_alphanumeric(UChar32 c) { return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || is_number(c)); }

}  // namespace

std::string unicode_lower(std::string_view text) {
    // ASCII maps to ASCII alone; most names and folders are ASCII, and a
    // walk lower-cases every folder's name.
    if (is_ascii(text)) return ascii_lower(text);
    return case_mapped(text, [](icu::UnicodeString& u) { u.toLower(icu::Locale::getRoot()); });
}

std::string unicode_upper(std::string_view text) {
    return case_mapped(text, [](icu::UnicodeString& u) { u.toUpper(icu::Locale::getRoot()); });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        // Bytes of a multi-byte UTF-8 character are all 0x80 or above, so none falls in this range
        // and such characters pass through whole.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string_view trim_unicode(std::string_view text) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // An ill-formed sequence is not white space: it ends the trimming and stays in the result.
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        start = next;
    }
    int32_t end = length;
    // `start` is the lower bound here, so text that is all white space ends as an empty view and
    // the two ends never cross.
    while (end > start) {
        int32_t prev = end;
        UChar32 c;
        U8_PREV(s, start, prev, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string remove_unicode_white_space(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // Ill-formed bytes are copied as they are, since only a decoded character can be white
        // space.
        if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
        out.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::string to_valid_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    // A replacement takes three bytes and may stand for a single one, so the result can outgrow
    // the input; the reserve is only a first guess.
    out.reserve(bytes.size() + 8);
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT has already moved past the bad sequence, so each gives one U+FFFD: "a", 0xFF,
        // "b" becomes five bytes.
        if (c < 0) out += "\xEF\xBF\xBD";
        else out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    int32_t length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        // Plain ASCII needs no decoding, which keeps the common case cheap.
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

bool secrets_equal(std::string_view given, std::string_view expected) {
    // The size difference is noted up front because missing bytes read as 0 below: "ab" against
    // "ab" plus a zero byte would otherwise compare equal. Later steps only add bits, so it can't
    // be lost.
    unsigned char diff = given.size() == expected.size() ? 0 : 1;
    const std::size_t n = std::max(given.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        const unsigned char y = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0 && !expected.empty();
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::size_t utf8_length(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text) {
        // Continuation bytes have the form 10xxxxxx; counting the others counts characters. "é" is
        // C3 A9 and counts once.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

std::string shorten_for_message(std::string_view text) {
    if (utf8_length(text) <= kMessageTextLimit) return std::string(text);
    // Most of the room goes to the end, which names the file.
    constexpr std::size_t kHead = kMessageTextLimit / 3;
    // With a limit of 160 the head gets 53 characters and the tail 106; the ellipsis is the one
    // left over.
    constexpr std::size_t kTail = kMessageTextLimit - kHead - 1;
    const auto is_start = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::size_t head_end = 0;
    for (std::size_t chars = 0; head_end < text.size(); ++head_end) {
        // Stops on the first byte of the 54th character, so `head_end` lies just after 53 whole
        // ones.
        if (is_start(text[head_end]) && chars++ == kHead) break;
    }
    std::size_t tail_start = text.size();
    // Walks back until 106 first bytes are passed, so the tail begins on a character; `head_end`
    // bounds it so the parts can't overlap.
    for (std::size_t chars = 0; tail_start > head_end && chars < kTail;) {
        --tail_start;
        if (is_start(text[tail_start])) ++chars;
    }
    return std::string(text.substr(0, head_end)) + "\u2026" + std::string(text.substr(tail_start));
}

std::vector<std::string_view> alphanumeric_words(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::vector<std::string_view> words;
    // -1 means no word is open; otherwise it is the offset where the open word began.
    std::int32_t start = -1;
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t at = i;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (is_alphanumeric(c)) {
            if (start < 0) start = at;
        } else if (start >= 0) {
            words.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
            start = -1;
        }
    }
    // A word that runs to the end has no separator to close it: in "a-b1" the "-" closes "a", and
    // "b1" is added here.
    if (start >= 0) words.push_back(text.substr(static_cast<std::size_t>(start)));
    return words;
}

bool all_numeric(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    if (length == 0) return false;
    for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // An ill-formed sequence makes the whole text not numeric.
        if (c < 0 || !is_number(c)) return false;
    }
    return true;
}

std::size_t common_prefix_length(std::string_view a, std::string_view b) {
    const auto* pa = reinterpret_cast<const std::uint8_t*>(a.data());
    const auto* pb = reinterpret_cast<const std::uint8_t*>(b.data());
    const auto la = static_cast<std::int32_t>(a.size());
    const auto lb = static_cast<std::int32_t>(b.size());
    std::size_t shared = 0;
    // `shared` grows only after a pass that found equal characters, as the break skips the
    // increment. "éa" and "éb" share 1, although two bytes agree.
    for (std::int32_t i = 0, j = 0; i < la && j < lb; ++shared) {
        UChar32 ca;
        UChar32 cb;
        U8_NEXT(pa, i, la, ca);
        U8_NEXT(pb, j, lb, cb);
        if (ca != cb) break;
    }
    return shared;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    // The search goes on after the inserted text, so a `to` that contains `from` still ends: "a"
    // to "aa" turns "aba" into "aabaa". Neither view may point into `text`, which changes under
    // them.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace tolvane
