// Shortcut texts of the global-shortcut service and the X11 keys they grab.
#include <gtest/gtest.h>

#include <cctype>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "platform/desktop/shortcut_text.h"
#include "platform/linux/x11_keys.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane::platform {
namespace {

using tolvane::testing::case_name;

// Short names for the modifier bits, so that a row reads like its text. They are joined with |,
// which is why a modifier named twice, as in "Control+Control+A", counts once.
constexpr unsigned C = kModifierControl;
constexpr unsigned A = kModifierAlt;
constexpr unsigned S = kModifierSuper;
constexpr unsigned Sh = kModifierShift;

// One text and the result it must give. An expected std::nullopt means that the text is refused as
// a whole; there is no partial result for a text whose modifiers are good but whose key is not.
struct ParseCase {
    const char* text;
    std::optional<ParsedShortcut> expected;
};

// The quotes make blanks at either end visible in a failure, as in " control + alt + space ".
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

// Wraps the result in an optional so that accepted and refused texts share one column type. The
// key is the code the parser must produce, not the spelling typed: "k" is expected as "KeyK". Zero
// modifiers stand for a key alone.
std::optional<ParsedShortcut> parsed(unsigned modifiers, const char* key) { return ParsedShortcut{modifiers, key}; }

class ShortcutParsing : public ::testing::TestWithParam<ParseCase> {};

// Comparing the whole optional checks acceptance, modifiers and key at once, and needs no
// dereference when the text is refused.
TEST_P(ShortcutParsing, GivesModifiersAndOneKeyOrNothing) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(parse_shortcut(c.text), c.expected) << '"' << c.text << '"';
}

// Pieces are split at '+', trimmed and matched without regard to case; modifiers come first and
// exactly one key comes last, so "A+Control" and "Control+A+B" fail. "CTRL+OPTION+space" gives C |
// A and "Space". CommandOrControl means Control, while Command alone means Super. As '+' is the
// separator, "Control++Space" holds an empty piece and is refused. Numbered keys are strict: F1 to
// F24 without a leading zero, and one digit after Digit or Numpad. The index goes into the test
// name because texts such as "+" and " " have no letters to tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, ShortcutParsing,
    ::testing::Values(
        // The default, and the same in lower case with white space around the pieces.
        ParseCase{"Control+Alt+Space", parsed(C | A, "Space")},
        ParseCase{" control + alt + space ", parsed(C | A, "Space")},
        ParseCase{"CTRL+OPTION+space", parsed(C | A, "Space")},
        ParseCase{"CommandOrControl+Shift+K", parsed(C | Sh, "KeyK")}, ParseCase{"CmdOrCtrl+k", parsed(C, "KeyK")},
        ParseCase{"Super+F5", parsed(S, "F5")}, ParseCase{"Cmd+Option+1", parsed(S | A, "Digit1")},
        ParseCase{"Command+Digit9", parsed(S, "Digit9")}, ParseCase{"Alt+Shift+F5", parsed(A | Sh, "F5")},
        ParseCase{"Shift+F5", parsed(Sh, "F5")}, ParseCase{"Control+Control+A", parsed(C, "KeyA")},
        // Key names and their short forms.
        ParseCase{"Ctrl+KeyZ", parsed(C, "KeyZ")}, ParseCase{"Ctrl+Esc", parsed(C, "Escape")},
        ParseCase{"Ctrl+Escape", parsed(C, "Escape")}, ParseCase{"Ctrl+Up", parsed(C, "ArrowUp")},
        ParseCase{"Ctrl+arrowleft", parsed(C, "ArrowLeft")}, ParseCase{"Ctrl+Num5", parsed(C, "Numpad5")},
        ParseCase{"Ctrl+Numpad0", parsed(C, "Numpad0")}, ParseCase{"Ctrl+NumpadAdd", parsed(C, "NumpadAdd")},
        ParseCase{"Ctrl+NumEnter", parsed(C, "NumpadEnter")}, ParseCase{"Ctrl+NumLock", parsed(C, "NumLock")},
        ParseCase{"Ctrl+,", parsed(C, "Comma")}, ParseCase{"Ctrl+`", parsed(C, "Backquote")},
        ParseCase{"Ctrl+\\", parsed(C, "Backslash")}, ParseCase{"Ctrl+BracketLeft", parsed(C, "BracketLeft")},
        ParseCase{"Ctrl+PageDown", parsed(C, "PageDown")}, ParseCase{"Ctrl+PrintScreen", parsed(C, "PrintScreen")},
        ParseCase{"Ctrl+F24", parsed(C, "F24")}, ParseCase{"Ctrl+AudioVolumeUp", parsed(C, "AudioVolumeUp")},
        ParseCase{"Ctrl+MediaPlayPause", parsed(C, "MediaPlayPause")},
        // A key alone.
        ParseCase{"F5", parsed(0, "F5")}, ParseCase{"space", parsed(0, "Space")}, ParseCase{"a", parsed(0, "KeyA")},
        // Not shortcuts.
        ParseCase{"", std::nullopt}, ParseCase{" ", std::nullopt}, ParseCase{"+", std::nullopt},
        ParseCase{"Shift", std::nullopt}, ParseCase{"Control+Alt", std::nullopt}, ParseCase{"Control+", std::nullopt},
        ParseCase{"+Space", std::nullopt}, ParseCase{"Control++Space", std::nullopt},
        ParseCase{"Control+ +Space", std::nullopt}, ParseCase{"Control+A+B", std::nullopt},
        ParseCase{"A+Control", std::nullopt}, ParseCase{"Control+Space+Alt", std::nullopt},
        ParseCase{"Control+Plus", std::nullopt}, ParseCase{"Control+F25", std::nullopt},
        ParseCase{"Control+F0", std::nullopt}, ParseCase{"Control+F05", std::nullopt},
        ParseCase{"Control+Key", std::nullopt}, ParseCase{"Control+KeyAA", std::nullopt},
        ParseCase{"Control+Digit10", std::nullopt}, ParseCase{"Control+Numpad10", std::nullopt},
        ParseCase{"Hyper+Space", std::nullopt}, ParseCase{"Control+\u00e9", std::nullopt}),
    [](const auto& case_info) { return case_name(case_info.param.text, case_info.index); });

// One key code and its X11 keysym. Zero is X11's NoSymbol and is expected for codes that have no
// key here.
struct KeysymCase {
    const char* code;
    unsigned long keysym;
};

void PrintTo(const KeysymCase& c, std::ostream* os) { *os << c.code; }

class X11Keys : public ::testing::TestWithParam<KeysymCase> {};

// The lookup takes codes exactly as the parser writes them: "Keya" gives 0, although the parser
// itself accepts lower case and turns it into "KeyA". Anything that calls this with typed text has
// to go through the parser's spelling first.
TEST_P(X11Keys, EachCodeGrabsItsKeysym) { EXPECT_EQ(x11_keysym_for_code(GetParam().code), GetParam().keysym); }

// Letters map to the lower-case keysym, so "KeyA" is XK_a (0x61) and not XK_A (0x41); Shift is a
// modifier bit, not part of the key. Numpad digits have keysyms of their own, apart from the digit
// row. X11 does define an F25, but 0 is expected for it, in step with the parser's limit of F24.
INSTANTIATE_TEST_SUITE_P(
    Codes, X11Keys,
    ::testing::Values(KeysymCase{"KeyA", XK_a}, KeysymCase{"KeyZ", XK_z}, KeysymCase{"Digit0", XK_0},
                      KeysymCase{"Digit9", XK_9}, KeysymCase{"F1", XK_F1}, KeysymCase{"F24", XK_F24},
                      KeysymCase{"Space", XK_space}, KeysymCase{"Enter", XK_Return}, KeysymCase{"PageUp", XK_Page_Up},
                      KeysymCase{"ArrowUp", XK_Up}, KeysymCase{"Numpad0", XK_KP_0}, KeysymCase{"Numpad9", XK_KP_9},
                      KeysymCase{"NumpadAdd", XK_KP_Add}, KeysymCase{"Backquote", XK_grave},
                      KeysymCase{"Quote", XK_apostrophe}, KeysymCase{"AudioVolumeUp", XF86XK_AudioRaiseVolume},
                      KeysymCase{"MediaTrackPrevious", XF86XK_AudioPrev}, KeysymCase{"F25", 0}, KeysymCase{"Keya", 0},
                      KeysymCase{"Hyper", 0}),
    [](const auto& case_info) { return case_name(case_info.param.code, case_info.index); });

// Joins the two halves: each name goes through shortcut_key_code to a code, and that code through
// x11_keysym_for_code. A code known only to the first half would make a shortcut that is accepted
// as text but has no key to grab. The list is written by hand, so a spelling added to the parser
// is covered only once it is added here too.
TEST(ShortcutKeys, EveryKeyThatParsesHasAnX11Key) {
    // Every spelling of the vocabulary, as the producer may type it.
    std::vector<std::string> names{"Space",
                                   "Enter",
                                   "Tab",
                                   "Backspace",
                                   "Delete",
                                   "Insert",
                                   "Home",
                                   "End",
                                   "PageUp",
                                   "PageDown",
                                   "Escape",
                                   "Esc",
                                   "CapsLock",
                                   "NumLock",
                                   "ScrollLock",
                                   "PrintScreen",
                                   "Pause",
                                   "Up",
                                   "Down",
                                   "Left",
                                   "Right",
                                   "ArrowUp",
                                   "ArrowDown",
                                   "ArrowLeft",
                                   "ArrowRight",
                                   "Comma",
                                   "Period",
                                   "Slash",
                                   "Semicolon",
                                   "Quote",
                                   "Minus",
                                   "Equal",
                                   "Backquote",
                                   "Backslash",
                                   "BracketLeft",
                                   "BracketRight",
                                   ",",
                                   ".",
                                   "/",
                                   ";",
                                   "'",
                                   "-",
                                   "=",
                                   "`",
                                   "\\",
                                   "[",
                                   "]",
                                   "NumpadAdd",
                                   "NumpadSubtract",
                                   "NumpadMultiply",
                                   "NumpadDivide",
                                   "NumpadDecimal",
                                   "NumpadEnter",
                                   "NumpadEqual",
                                   "NumpadComma",
                                   "NumAdd",
                                   "AudioVolumeUp",
                                   "AudioVolumeDown",
                                   "AudioVolumeMute",
                                   "VolumeUp",
                                   "MediaPlay",
                                   "MediaPause",
                                   "MediaPlayPause",
                                   "MediaStop",
                                   "MediaTrackNext",
                                   "MediaTrackPrevious",
                                   "MediaTrackPrev"};
    // Letters, digits and function keys are regular, so loops add them: 26 letters, 20 names for
    // the digits and 24 function keys. A bare letter such as "K" has to become the code "KeyK"
    // before the lookup can find it.
    for (char c = 'A'; c <= 'Z'; ++c) names.push_back(std::string(1, c));
    for (char c = '0'; c <= '9'; ++c) {
        names.push_back(std::string(1, c));
        // The std::string is needed: adding a char to a bare literal would move a pointer instead
        // of joining text. "5" and "Numpad5" are both listed because they lead to different codes,
        // Digit5 and Numpad5.
        names.push_back(std::string("Numpad") + c);
    }
    // The bounds are those of the parse table, where F0 and F25 are refused.
    for (int f = 1; f <= 24; ++f) names.push_back("F" + std::to_string(f));
    for (const auto& name : names) {
        const auto code = shortcut_key_code(name);
        // An assertion rather than an expectation, because the next line dereferences the code;
        // the test therefore stops at the first name that does not parse.
        ASSERT_TRUE(code) << name;
        // A missing keysym does not stop the loop, so one run reports each such name, together
        // with the code it was turned into.
        EXPECT_NE(x11_keysym_for_code(*code), 0u) << name << " -> " << *code;
    }
}

}  // namespace
}  // namespace tolvane::platform
