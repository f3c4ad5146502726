/*
 * Breaks names into pieces that can be compared and tells whether one name occurs in another.
 * significant_words filters the list that name_words makes, and words_match looks for such a list
 * inside another. name_initials and season_and_episode work on the raw text instead, because white
 * space, digits and their neighbours matter there.
 */
#include "core/inbox/name_matching.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/regex.h"
#include "base/text.h"
#include "core/maintain/name_words.h"

namespace tolvane {

namespace {

constexpr std::array<std::string_view, 28> kNameStopWords = {
    "untitled", "new",    "project", "projects", "song", "track", "session", "demo", "idea", "ideas",
    "mix",      "master", "final",   "the",      "a",    "an",    "of",      "and",  "my",   "v",
    "version",  "copy",   "audio",   "edit",     "take", "test",  "draft",   "rough"};

// Compares byte for byte, so a word must already be in lower case to be found.
bool is_name_stop_word(std::string_view word) {
    return std::find(kNameStopWords.begin(), kNameStopWords.end(), word) != kNameStopWords.end();
}

std::size_t letter_count(std::string_view word) {
    std::size_t letters = 0;
    const auto* s = reinterpret_cast<const std::uint8_t*>(word.data());
    const auto length = static_cast<std::int32_t>(word.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isUAlphabetic(c)) ++letters;
    }
    return letters;
}

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Compiled once, on first use, and shared by every thread.
const Regex& season_pattern() {
    // The character before must be neither letter nor digit, so the "s" ending "drums 2" does not
    // count. Leading zeros are skipped and a further digit is refused: "S02" gives 2, "Series
    // 2024" gives nothing.
    static const Regex pattern(R"((?i)(?:^|[^a-z0-9])(?:s|season|series)[ _.-]?0*(\d{1,2})(?:$|[^0-9]))");
    return pattern;
}

const Regex& episode_pattern() {
    // A digit may stand before the "e" here, which lets "S02E05" give 5, while the letter before
    // it in "take 5" rules that match out.
    static const Regex pattern(R"((?i)(?:^|[^a-z]|\d)(?:e|ep|episode)[ _.-]?0*(\d{1,3})(?:$|[^0-9]))");
    return pattern;
}

// The first group of the leftmost match as a number; none when there is no
// match or the digits are not ASCII.
std::optional<std::uint32_t> first_number(const Regex& pattern, std::string_view text) {
    const auto match = pattern.match(text);
    if (!match) return std::nullopt;
    const auto digits = match->group(1);
    if (!digits) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), value);
    if (ec != std::errc() || end != digits->data() + digits->size()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> significant_words(std::string_view text) {
    std::vector<std::string> words = name_words(text);
    std::erase_if(words, [](const std::string& word) { return is_name_stop_word(word); });
    // One word with three letters is enough to keep the whole remaining list, shorter words
    // included.
    const bool meaningful =
        std::any_of(words.begin(), words.end(), [](const std::string& word) { return letter_count(word) >= 3; });
    if (!meaningful) words.clear();
    return words;
}

bool words_match(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    if (a.empty()) return false;
    if (std::all_of(a.begin(), a.end(), [&](const std::string& word) { return contains(b, word); })) return true;
    std::string joined;
    for (const auto& word : a) joined += word;
    // From each start the run grows until it is at least as long as `joined`: "night" and "driver"
    // make 11 bytes against the 10 of "nightdrive", so that run fails.
    for (std::size_t start = 0; start < b.size(); ++start) {
        std::string run;
        for (std::size_t i = start; i < b.size() && run.size() < joined.size(); ++i) run += b[i];
        if (run == joined) return true;
    }
    return false;
}

std::optional<std::string> name_initials(std::string_view text) {
    std::string initials;
    std::size_t pieces = 0;
    bool in_piece = false;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (space) {
            in_piece = false;
        } else if (!in_piece) {
            in_piece = true;
            ++pieces;
            // Takes the bytes from `start` to `i`, so a first character of several bytes stays
            // whole.
            initials +=
                unicode_lower(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
    if (pieces < 2) return std::nullopt;
    return initials;
}

SeasonAndEpisode season_and_episode(std::string_view text) {
    return SeasonAndEpisode{first_number(season_pattern(), text), first_number(episode_pattern(), text)};
}

}  // namespace tolvane
