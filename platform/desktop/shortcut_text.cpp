/*
 * Turns a written shortcut into a set of modifier bits and one canonical key code. parse_shortcut
 * cuts the text at each "+", looks every piece up as a modifier first, and hands what is left to
 * shortcut_key_code, which works by spelling patterns and then by table. Both lookups fold their
 * input to upper case, so the tables must hold upper-case names. Aliases collapse to one result:
 * "ctrl+esc" and "Control+Escape" parse to equal values. Nothing is kept between calls, and a
 * piece that cannot be read makes the whole text yield none.
 */
#include "platform/desktop/shortcut_text.h"

#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"

namespace tolvane::platform {

namespace {

// One accepted spelling and the code it stands for. Several entries may share a code, but a name
// should appear once per table, as the search stops at the first match.
struct Alias {
    std::string_view name;  // upper case, as compared
    std::string_view code;
};

// Named keys that are not letters, digits, function or keypad keys.
constexpr std::array kNamedKeys{
    Alias{"SPACE", "Space"},
    Alias{"ENTER", "Enter"},
    Alias{"TAB", "Tab"},
    Alias{"BACKSPACE", "Backspace"},
    Alias{"DELETE", "Delete"},
    Alias{"INSERT", "Insert"},
    Alias{"HOME", "Home"},
    Alias{"END", "End"},
    Alias{"PAGEUP", "PageUp"},
    Alias{"PAGEDOWN", "PageDown"},
    Alias{"ESCAPE", "Escape"},
    Alias{"ESC", "Escape"},
    Alias{"CAPSLOCK", "CapsLock"},
    Alias{"NUMLOCK", "NumLock"},
    Alias{"SCROLLLOCK", "ScrollLock"},
    Alias{"PRINTSCREEN", "PrintScreen"},
    Alias{"PAUSE", "Pause"},
    Alias{"ARROWUP", "ArrowUp"},
    Alias{"UP", "ArrowUp"},
    Alias{"ARROWDOWN", "ArrowDown"},
    Alias{"DOWN", "ArrowDown"},
    Alias{"ARROWLEFT", "ArrowLeft"},
    Alias{"LEFT", "ArrowLeft"},
    Alias{"ARROWRIGHT", "ArrowRight"},
    Alias{"RIGHT", "ArrowRight"},
    Alias{"COMMA", "Comma"},
    Alias{",", "Comma"},
    Alias{"PERIOD", "Period"},
    Alias{".", "Period"},
    Alias{"SLASH", "Slash"},
    Alias{"/", "Slash"},
    Alias{"SEMICOLON", "Semicolon"},
    Alias{";", "Semicolon"},
    Alias{"QUOTE", "Quote"},
    Alias{"'", "Quote"},
    Alias{"MINUS", "Minus"},
    Alias{"-", "Minus"},
    Alias{"EQUAL", "Equal"},
    Alias{"=", "Equal"},
    Alias{"BACKQUOTE", "Backquote"},
    Alias{"`", "Backquote"},
    Alias{"BACKSLASH", "Backslash"},
    Alias{"\\", "Backslash"},
    Alias{"BRACKETLEFT", "BracketLeft"},
    Alias{"[", "BracketLeft"},
    Alias{"BRACKETRIGHT", "BracketRight"},
    Alias{"]", "BracketRight"},
    Alias{"AUDIOVOLUMEUP", "AudioVolumeUp"},
    Alias{"VOLUMEUP", "AudioVolumeUp"},
    Alias{"AUDIOVOLUMEDOWN", "AudioVolumeDown"},
    Alias{"VOLUMEDOWN", "AudioVolumeDown"},
    Alias{"AUDIOVOLUMEMUTE", "AudioVolumeMute"},
    Alias{"VOLUMEMUTE", "AudioVolumeMute"},
    Alias{"MEDIAPLAY", "MediaPlay"},
    Alias{"MEDIAPAUSE", "MediaPause"},
    Alias{"MEDIAPLAYPAUSE", "MediaPlayPause"},
    Alias{"MEDIASTOP", "MediaStop"},
    Alias{"MEDIATRACKNEXT", "MediaTrackNext"},
    Alias{"MEDIATRACKPREVIOUS", "MediaTrackPrevious"},
    Alias{"MEDIATRACKPREV", "MediaTrackPrevious"},
};

// Keypad keys other than the digits, by the part after "NUMPAD".
constexpr std::array kKeypadKeys{
    Alias{"ADD", "NumpadAdd"},       Alias{"SUBTRACT", "NumpadSubtract"}, Alias{"MULTIPLY", "NumpadMultiply"},
    Alias{"DIVIDE", "NumpadDivide"}, Alias{"DECIMAL", "NumpadDecimal"},   Alias{"ENTER", "NumpadEnter"},
    Alias{"EQUAL", "NumpadEqual"},   Alias{"COMMA", "NumpadComma"},
};

// The "command or control" spellings give Control here, while plain "COMMAND" and "CMD" give
// Super.
constexpr std::array kModifiers{
    std::pair<std::string_view, unsigned>{"CONTROL", kModifierControl},
    std::pair<std::string_view, unsigned>{"CTRL", kModifierControl},
    std::pair<std::string_view, unsigned>{"COMMANDORCONTROL", kModifierControl},
    std::pair<std::string_view, unsigned>{"COMMANDORCTRL", kModifierControl},
    std::pair<std::string_view, unsigned>{"CMDORCTRL", kModifierControl},
    std::pair<std::string_view, unsigned>{"CMDORCONTROL", kModifierControl},
    std::pair<std::string_view, unsigned>{"ALT", kModifierAlt},
    std::pair<std::string_view, unsigned>{"OPTION", kModifierAlt},
    std::pair<std::string_view, unsigned>{"COMMAND", kModifierSuper},
    std::pair<std::string_view, unsigned>{"CMD", kModifierSuper},
    std::pair<std::string_view, unsigned>{"SUPER", kModifierSuper},
    std::pair<std::string_view, unsigned>{"SHIFT", kModifierShift},
};

// Changes only a to z, whatever the locale; other bytes, including those of UTF-8 sequences, pass
// through unchanged.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number from `low` to `high` written as plain decimal digits.
std::optional<int> small_number(std::string_view text, int low, int high) {
    // The two-character limit keeps the value at 99 or less, so it cannot overflow. A leading zero
    // is refused so that each number has one spelling: "5" is read, "05" is not.
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[0] == '0')) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

// Expects the upper-case text after the keypad prefix. An empty rest matches nothing, so "Num"
// alone names no key.
std::optional<std::string> keypad_code(std::string_view rest) {
    if (rest.size() == 1 && is_digit(rest[0])) return fmt::format("Numpad{}", rest);
    for (const auto& alias : kKeypadKeys) {
        if (alias.name == rest) return std::string(alias.code);
    }
    return std::nullopt;
}

// The caller must pass upper case, as the comparison is exact.
std::optional<unsigned> modifier_bit(std::string_view upper) {
    for (const auto& [name, bit] : kModifiers) {
        if (name == upper) return bit;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> shortcut_key_code(std::string_view name) {
    const std::string upper = ascii_upper(name);
    // Single letters are settled before the function keys, so "f" gives "KeyF" and never reaches
    // the number check.
    if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z') return fmt::format("Key{}", upper);
    if (upper.size() == 1 && is_digit(upper[0])) return fmt::format("Digit{}", upper);
    if (upper.size() == 4 && upper.starts_with("KEY") && upper[3] >= 'A' && upper[3] <= 'Z') {
        return fmt::format("Key{}", upper[3]);
    }
    if (upper.size() == 6 && upper.starts_with("DIGIT") && is_digit(upper[5])) return fmt::format("Digit{}", upper[5]);
    // "F24" gives "F24"; "F25" is out of range, falls through to the table and ends as none.
    if (upper.starts_with("F")) {
        if (auto n = small_number(std::string_view(upper).substr(1), 1, 24)) return fmt::format("F{}", *n);
    }
    // The longer prefix has to be tested first: cut after "NUM", "NUMPAD0" would leave "PAD0",
    // which is no keypad key.
    if (upper.starts_with("NUMPAD")) return keypad_code(std::string_view(upper).substr(6));
    // "NUMLOCK" is held back for the table below; here it would be cut to "LOCK" and refused.
    if (upper.starts_with("NUM") && upper != "NUMLOCK") return keypad_code(std::string_view(upper).substr(3));
    for (const auto& alias : kNamedKeys) {
        if (alias.name == upper) return std::string(alias.code);
    }
    return std::nullopt;
}

std::optional<ParsedShortcut> parse_shortcut(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t plus = text.find('+', start);
        // For the last piece the count is npos, which takes the rest of the text. "Ctrl+A" has its
        // plus at 4, giving "Ctrl", then "A" from 5.
        pieces.push_back(trim_unicode(text.substr(start, plus == std::string_view::npos ? plus : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }

    ParsedShortcut parsed;
    if (pieces.size() == 1) {
        auto key = shortcut_key_code(pieces.front());
        if (!key) return std::nullopt;
        parsed.key = std::move(*key);
        return parsed;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view piece = pieces[i];
        // Catches leading, trailing and doubled separators. The plus sign therefore cannot name
        // itself as a key: "Ctrl++" splits into "Ctrl" and two empty pieces. The keypad's plus is
        // written "NumAdd".
        if (piece.empty()) return std::nullopt;
        const bool last = i + 1 == pieces.size();
        if (auto bit = modifier_bit(ascii_upper(piece))) {
            if (last) return std::nullopt;  // modifiers without a key
            // Bits are merged, so order and repetition do not matter. "Control+Alt+Space" gives 1
            // | 2 = 3 with the key "Space".
            parsed.modifiers |= *bit;
            continue;
        }
        if (!last) return std::nullopt;  // the key must come last, and only once
        auto key = shortcut_key_code(piece);
        if (!key) return std::nullopt;
        parsed.key = std::move(*key);
    }
    return parsed;
}

}  // namespace tolvane::platform
