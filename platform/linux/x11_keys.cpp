/*
 * Turns a key code text into an X11 keysym by trying letters, digits, numpad digits and function
 * keys first, then a fixed table of names. The first four rely on consecutive keysyms, so an
 * offset from the first one is enough. Matching is exact and case-sensitive, and a text that
 * nothing matches ends as 0.
 */
#include "platform/linux/x11_keys.h"

#include <array>
#include <utility>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace tolvane::platform {

namespace {

using Entry = std::pair<std::string_view, unsigned long>;

// Two names may share a keysym, as MediaPlay and MediaPlayPause do, but a repeated name would be
// dead, since the scan returns the first match.
constexpr std::array kNamedKeys{
    Entry{"Space", XK_space},
    Entry{"Enter", XK_Return},
    Entry{"Tab", XK_Tab},
    Entry{"Backspace", XK_BackSpace},
    Entry{"Delete", XK_Delete},
    Entry{"Insert", XK_Insert},
    Entry{"Home", XK_Home},
    Entry{"End", XK_End},
    Entry{"PageUp", XK_Page_Up},
    Entry{"PageDown", XK_Page_Down},
    Entry{"Escape", XK_Escape},
    Entry{"CapsLock", XK_Caps_Lock},
    Entry{"NumLock", XK_Num_Lock},
    Entry{"ScrollLock", XK_Scroll_Lock},
    Entry{"PrintScreen", XK_Print},
    Entry{"Pause", XK_Pause},
    Entry{"ArrowUp", XK_Up},
    Entry{"ArrowDown", XK_Down},
    Entry{"ArrowLeft", XK_Left},
    Entry{"ArrowRight", XK_Right},
    Entry{"Comma", XK_comma},
    Entry{"Period", XK_period},
    Entry{"Slash", XK_slash},
    Entry{"Semicolon", XK_semicolon},
    Entry{"Quote", XK_apostrophe},
    Entry{"Minus", XK_minus},
    Entry{"Equal", XK_equal},
    Entry{"Backquote", XK_grave},
    Entry{"Backslash", XK_backslash},
    Entry{"BracketLeft", XK_bracketleft},
    Entry{"BracketRight", XK_bracketright},
    Entry{"NumpadAdd", XK_KP_Add},
    Entry{"NumpadSubtract", XK_KP_Subtract},
    Entry{"NumpadMultiply", XK_KP_Multiply},
    Entry{"NumpadDivide", XK_KP_Divide},
    Entry{"NumpadDecimal", XK_KP_Decimal},
    Entry{"NumpadEnter", XK_KP_Enter},
    Entry{"NumpadEqual", XK_KP_Equal},
    Entry{"NumpadComma", XK_KP_Separator},
    Entry{"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    Entry{"AudioVolumeDown", XF86XK_AudioLowerVolume},
    Entry{"AudioVolumeMute", XF86XK_AudioMute},
    Entry{"MediaPlay", XF86XK_AudioPlay},
    Entry{"MediaPause", XF86XK_AudioPause},
    Entry{"MediaPlayPause", XF86XK_AudioPlay},
    Entry{"MediaStop", XF86XK_AudioStop},
    Entry{"MediaTrackNext", XF86XK_AudioNext},
    Entry{"MediaTrackPrevious", XF86XK_AudioPrev},
};

// The number after `prefix`, when `code` is the prefix and digits only.
int number_after(std::string_view code, std::string_view prefix) {
    // The prefix alone carries no number; without the size check "F" would come back as 0 instead
    // of -1.
    if (!code.starts_with(prefix) || code.size() == prefix.size()) return -1;
    int value = 0;
    for (char c : code.substr(prefix.size())) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

}  // namespace

unsigned long x11_keysym_for_code(std::string_view code) {
    // Gives the lower-case keysym, the one a letter key carries without Shift: "KeyC" has offset
    // 2, so XK_c.
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
        return XK_a + static_cast<unsigned long>(code[3] - 'A');
    }
    if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
        return XK_0 + static_cast<unsigned long>(code[5] - '0');
    }
    // The exact length leaves "NumpadAdd" to the table. Numpad7 and Digit7 get different keysyms.
    if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9') {
        return XK_KP_0 + static_cast<unsigned long>(code[6] - '0');
    }
    // "F5" reads as 5 and gives XK_F1 + 4. "F0", "F25" and the -1 for a non-number fail the range
    // and fall through to the table.
    if (const int f = number_after(code, "F"); f >= 1 && f <= 24) return XK_F1 + static_cast<unsigned long>(f - 1);
    for (const auto& [name, sym] : kNamedKeys) {
        if (name == code) return sym;
    }
    return 0;
}

}  // namespace tolvane::platform
