/*
 * Splits a UTF-8 name into lower-case words and, in a second step, drops those that say little
 * about the content. name_word_runs walks the code points and ends a word at a separator, a change
 * of case or a change between letters and numbers. name_words filters that result, so both always
 * split alike.
 */
#include "core/maintain/name_words.h"

#include <algorithm>
#include <array>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/text.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 32> kFileNameStopWords = {
    "the",   "and",     "a",    "of",    "mix",  "final", "master", "mastered", "rough", "bounce", "stem",
    "stems", "version", "edit", "new",   "copy", "wav",   "mp3",    "audio",    "track", "song",   "take",
    "print", "export",  "file", "files", "from", "for",   "with",   "v",        "vs",    "alt"};

// Takes in letter-like and other numbers besides decimal digits, so "²" after a letter starts a
// new word.
bool is_number(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_letter(UChar32 c) { return u_isUAlphabetic(c) != 0; }

bool is_word_char(UChar32 c) { return is_letter(c) || is_number(c); }

}  // namespace

std::vector<std::string> name_word_runs(std::string_view name) {
    std::vector<std::string> words;
    std::string current;
    UChar32 previous = -1;
    auto finish = [&] {
        if (!current.empty()) words.push_back(unicode_lower(current));
        current.clear();
        previous = -1;
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // U8_NEXT gives a negative value for malformed bytes, which therefore act as a separator.
        if (c < 0 || !is_word_char(c)) {
            finish();
            continue;
        }
        if (previous >= 0) {
            // Only lower to upper splits: "MixHD" gives mix and hd, while "HDmix" stays whole as
            // hdmix.
            const bool case_turn = u_isULowercase(previous) && u_isUUppercase(c);
            const bool kind_turn = is_letter(previous) != is_letter(c);
            if (case_turn || kind_turn) finish();
        }
        // The original bytes are kept until the word ends, because the case test needs them before
        // lower-casing.
        current.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        previous = c;
    }
    finish();
    return words;
}

std::vector<std::string> name_words(std::string_view name) {
    std::vector<std::string> words = name_word_runs(name);
    std::erase_if(words, [](const std::string& w) {
        // The size counts bytes, so a single letter such as "é", two bytes in UTF-8, is kept. The
        // stop words must be lower-case to match, since the runs already are.
        const bool single_ascii_letter =
            w.size() == 1 && ((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= 'A' && w[0] <= 'Z'));
        return single_ascii_letter ||
               std::find(kFileNameStopWords.begin(), kFileNameStopWords.end(), w) != kFileNameStopWords.end();
    });
    return words;
}

}  // namespace tolvane
