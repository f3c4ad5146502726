#include "core/model/file_names.h"

#include <unicode/utf8.h>

#include "base/text.h"

namespace tolvane {

namespace {

bool is_forbidden(UChar32 c) {
    switch (c) {
        case '"':
        case '*':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '\\':
        case '|': return true;
        default: return false;
    }
}

bool is_control(UChar32 c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string replace_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (is_forbidden(c)) out += '-';
        else if (is_control(c)) out += ' ';
        else out.append(text.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, with or
// without an extension, whatever their letter case.
bool is_reserved_device_name(std::string_view name) {
    // "PRN .wav" is PRN too. The name itself is already trimmed, so trimming
    // both ends of its first part only removes white space before the dot.
    std::string_view first = trim_unicode(name.substr(0, name.find('.')));
    std::string upper;
    for (char c : first) upper += ascii_upper(c);
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") return true;
    // Any one character after COM or LPT: Windows reserves COM0 and the
    // superscript digits ("COM¹") too, and an extra "_" harms no other name.
    return (upper.starts_with("COM") || upper.starts_with("LPT")) && utf8_length(upper.substr(3)) == 1;
}

}  // namespace

std::string sanitize_file_name(std::string_view raw) {
    std::string name(trim_unicode(replace_characters(to_valid_utf8(raw))));
    // Windows drops trailing dots and blanks from a name, in any mix
    // ("Demo. ." is stored as "Demo"), so none may stay at the end.
    for (std::size_t before = 0; before != name.size();) {
        before = name.size();
        while (!name.empty() && name.back() == '.') name.pop_back();
        name = std::string(trim_unicode(name));
    }
    // "." and ".." would name the folder itself or its parent.
    if (name.empty() || name == "." || name == "..") return "Untitled";
    if (is_reserved_device_name(name)) name += '_';
    return name;
}

}  // namespace tolvane
