#pragma once
// Shortcut texts of the global-shortcut service, such as "Control+Alt+Space":
// pieces joined by "+", modifiers first and exactly one key last. Modifier
// and key names are compared without regard to case and may carry white
// space around them; a text without "+" is a key alone. Keys are named by
// the W3C keyboard code vocabulary ("KeyA", "Digit1", "F5", "Space",
// "ArrowUp", "Numpad0", "Comma", "AudioVolumeUp", ...), with the short forms
// "A", "1", "Up", "Esc", "Num0" and punctuation written as itself.

#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

enum ShortcutModifier : unsigned {
    kModifierControl = 1u << 0,
    kModifierAlt = 1u << 1,
    kModifierSuper = 1u << 2,
    kModifierShift = 1u << 3,
};

struct ParsedShortcut {
    unsigned modifiers = 0;  // ShortcutModifier bits
    std::string key;         // the key's W3C code, e.g. "Space", "KeyA", "F5"

    bool has(ShortcutModifier modifier) const { return (modifiers & modifier) != 0; }
    bool operator==(const ParsedShortcut&) const = default;
};

// The modifiers and key of `text`; none when it does not follow the rules.
std::optional<ParsedShortcut> parse_shortcut(std::string_view text);

// The W3C code of a key name or short form ("a" gives "KeyA", "esc" gives
// "Escape"); none for a name outside the vocabulary.
std::optional<std::string> shortcut_key_code(std::string_view name);

}  // namespace tolvane::platform
