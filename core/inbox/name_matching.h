#pragma once
// How an incoming file's name is compared with a project's name, client
// and units: the words that carry meaning, whether one list of words is
// found in another, initials, and season and episode numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// name_words less the words that name no project ("untitled", "project",
// "demo", "mix", "the", ...); empty when no remaining word has three letters
// or more, so that "The Demo" or "V2" never match anything by name.
std::vector<std::string> significant_words(std::string_view text);

// Whether the words of `a` are found in `b`: every word of `a` occurs in `b`,
// or `a` run together equals a consecutive run of `b` run together ("night
// drive" and "nightdrive" match both ways). Never for an empty `a`.
bool words_match(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The lower-cased first characters of the white-space separated pieces
// ("Big Bad Wolf" → "bbw"); none for fewer than two pieces.
std::optional<std::string> name_initials(std::string_view text);

struct SeasonAndEpisode {
    std::optional<std::uint32_t> season;
    std::optional<std::uint32_t> episode;
};

// "S02E05", "Season 2", "series_3", "ep07", "Episode 12": the first season
// and the first episode number a name mentions.
SeasonAndEpisode season_and_episode(std::string_view text);

}  // namespace tolvane
