/*
 * Guesses the project for an incoming file from the words and numbers in its name.
 * SuggestionProjects prepares comparable words for the projects that are not archived;
 * suggest_project splits the file name once, has score_candidate rate each prepared project and
 * keeps a single winner. Within a score the order matters: name, initials or season come first,
 * then the client, then the units, because the earlier steps decide whether the project counts as
 * identified and so which unit matches are accepted.
 */
#include "core/inbox/suggestions.h"

#include <algorithm>
#include <array>
#include <map>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "base/json.h"
#include "base/text.h"
#include "core/browse/import_files.h"
#include "core/files/paths.h"
#include "core/inbox/file_kind.h"
#include "core/inbox/name_matching.h"
#include "core/maintain/name_words.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Words that name a kind of unit rather than one unit: a unit named only
// with these matches a file only in a project already identified.
constexpr std::array<std::string_view, 34> kGenericUnitWords = {
    "intro",   "outro",        "interlude", "reprise", "theme",    "main",    "titles",  "title",  "end",
    "credits", "opening",      "closing",   "trailer", "teaser",   "pilot",   "episode", "cue",    "bonus",
    "remix",   "instrumental", "acapella",  "radio",   "extended", "chorus",  "verse",   "bridge", "drop",
    "beat",    "loop",         "one",       "two",     "part",     "chapter", "scene"};

bool is_generic_unit_word(std::string_view word) {
    return std::find(kGenericUnitWords.begin(), kGenericUnitWords.end(), word) != kGenericUnitWords.end();
}

bool contains(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool has_letter(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c >= 0 && u_isUAlphabetic(c)) return true;
    }
    return false;
}

// "E07" → 7, "1M07" → 107; none without ASCII digits or beyond 64 bits.
std::optional<std::uint64_t> ascii_digits_value(std::string_view text) {
    std::optional<std::uint64_t> value;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        const std::uint64_t before = value.value_or(0);
        // Tested before multiplying, so the value cannot wrap: `before * 10 + digit` fits in 64
        // bits exactly when this comparison is false.
        if (before > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = before * 10 + digit;
    }
    return value;
}

SuggestionProjects::UnitWords unit_words(const Unit& unit) {
    SuggestionProjects::UnitWords out;
    out.number = unit.number;
    out.name = unit.name;
    out.folder = unit.folder;
    out.words = significant_words(unit.name);
    out.number_value = ascii_digits_value(unit.number);
    std::string number = unicode_lower(unit.number);
    // A number serves as a word only with a letter and at least three bytes: "E07" becomes "e07",
    // while "07" and "E7" leave the field empty and cannot match by number.
    if (number.size() >= 3 && has_letter(number)) out.number_word = std::move(number);
    out.has_specific_word = std::any_of(out.words.begin(), out.words.end(),
                                        [](const std::string& word) { return !is_generic_unit_word(word); });
    return out;
}

// The rating of one project. `unit` points into the candidate's own `units`, so it is valid only
// while the SuggestionProjects it came from lives.
struct Score {
    std::uint32_t value = 0;
    std::vector<std::string> reasons;
    const SuggestionProjects::UnitWords* unit = nullptr;
};

Score score_candidate(const SuggestionProjects::Candidate& c, const std::vector<std::string>& file_words,
                      const SeasonAndEpisode& file_numbers) {
    Score score;
    bool identified = true;
    // Of name, initials and season, the first that fits is the one counted. A name gives 3 per
    // significant word, so "night drive" gives 6 and even a one-word name reaches the minimum.
    if (words_match(c.name_words, file_words)) {
        score.value = 3 * static_cast<std::uint32_t>(c.name_words.size());
        score.reasons.push_back(fmt::format("\u201c{}\u201d in the name", c.name));
    } else if (c.initials && contains(file_words, *c.initials)) {
        score.value = 4;
        score.reasons.push_back(fmt::format("\u201c{}\u201d is short for {}", unicode_upper(*c.initials), c.name));
    } else if (file_numbers.season && c.season == file_numbers.season) {
        score.value = 3;
        score.reasons.push_back(fmt::format("season {}", *file_numbers.season));
    } else {
        identified = false;
    }

    if (!c.client_words.empty()) {
        const auto found = static_cast<std::uint32_t>(
            std::count_if(c.client_words.begin(), c.client_words.end(),
                          [&](const std::string& word) { return contains(file_words, word); }));
        // All client words, or at least two, must occur. A client with a single project identifies
        // it: two words found give 2 + 1 = 3, enough alone, but one word gives 2. A client shared
        // by several projects adds one point unless the project is already identified.
        if (found == c.client_words.size() || found >= 2) {
            score.reasons.push_back(fmt::format("client {}", c.client));
            identified = identified || c.client_unique;
            score.value += identified ? found + 1 : 1;
        }
    }

    for (const auto& unit : c.units) {
        // An episode number does not tell which project is meant, so it counts only once the
        // project is identified; a number with a letter, or a specific unit name, counts without
        // that.
        const bool by_episode =
            identified && file_numbers.episode && unit.number_value == std::uint64_t{*file_numbers.episode};
        const bool by_number = !unit.number_word.empty() && contains(file_words, unit.number_word);
        const bool by_name = words_match(unit.words, file_words) && (identified || unit.has_specific_word);
        if (!by_episode && !by_number && !by_name) continue;
        // A two-word unit name adds 5; a unit without significant words, matched by its number,
        // adds 3.
        score.value += 2 * static_cast<std::uint32_t>(std::max<std::size_t>(unit.words.size(), 1)) + 1;
        score.reasons.push_back(fmt::format("{} {} \u201c{}\u201d", c.unit_label, unit.number, unit.name));
        score.unit = &unit;
        // The first matching unit in the project's order wins, so a file scores for one unit at
        // most.
        break;
    }
    return score;
}

std::string join_reasons(const std::vector<std::string>& reasons) {
    std::string out;
    for (const auto& reason : reasons) {
        if (!out.empty()) out += ", ";
        out += reason;
    }
    return out;
}

}  // namespace

void to_json(Json& j, const InboxSuggestion& s) {
    j = Json::object();
    j["projectId"] = s.project_id;
    j["projectName"] = s.project_name;
    j["client"] = s.client;
    j["subfolder"] = s.subfolder;
    j["unit"] = json_or_null(s.unit);
    j["score"] = s.score;
    j["reason"] = s.reason;
}

SuggestionProjects::SuggestionProjects(const IndexedProjects& projects) {
    // Archived exactly as written: another spelling of the word still takes part.
    constexpr std::string_view kArchived = "Archived";
    // Counted in a pass of its own, because `client_unique` needs the full totals before the first
    // candidate is built.
    std::map<std::string, std::size_t, std::less<>> clients;
    for (const auto& [folder, meta] : projects) {
        if (meta.status != kArchived) ++clients[meta.client];
    }
    for (const auto& [folder, meta] : projects) {
        if (meta.status == kArchived) continue;
        Candidate c;
        c.folder = fs::path(folder);
        c.id = meta.id;
        c.name = meta.name;
        c.client = meta.client;
        c.name_words = significant_words(meta.name);
        // "Big Wolf" gives "bw", only two bytes, and so leaves the candidate without initials.
        if (auto initials = name_initials(meta.name); initials && initials->size() >= 3)
            c.initials = std::move(initials);
        c.season = season_and_episode(meta.name).season;
        c.client_words = significant_words(meta.client);
        c.client_unique = clients[meta.client] == 1;
        c.unit_label = unicode_lower(meta.unit_label);
        for (const auto& unit : meta.units) c.units.push_back(unit_words(unit));
        candidates_.push_back(std::move(c));
    }
}

std::optional<InboxSuggestion> suggest_project(const fs::path& file, const SuggestionProjects& projects) {
    const auto name = file_name_of(file);
    if (!name) return std::nullopt;
    const std::string stem = path_to_text(name->stem());
    // The file's list keeps its stop words; significant_words removes them on the project side
    // alone.
    const std::vector<std::string> file_words = name_words(stem);
    if (file_words.empty()) return std::nullopt;
    const SeasonAndEpisode numbers = season_and_episode(stem);

    const SuggestionProjects::Candidate* best = nullptr;
    Score best_score;
    bool tied = false;
    for (const auto& candidate : projects.candidates()) {
        Score score = score_candidate(candidate, file_words, numbers);
        if (score.value < kMinimumSuggestionScore) continue;
        // Scores of 6, 6, 9 set `tied` and then clear it, so the third project wins; 9, 6, 6
        // leaves it unset, since lower scores do not matter.
        if (best && score.value == best_score.value) {
            tied = true;
        } else if (!best || score.value > best_score.value) {
            best = &candidate;
            best_score = std::move(score);
            tied = false;
        }
    }
    if (!best || tied) return std::nullopt;

    InboxSuggestion out;
    out.project_id = best->id;
    out.project_name = best->name;
    out.client = best->client;
    out.subfolder = suggest_subfolder(best->folder, file);
    if (best_score.unit) {
        out.unit = best_score.unit->folder;
        const std::string_view kind = inbox_file_kind(file);
        // A matched unit is reported for any kind of file, but only audio and MIDI are directed
        // into its folder.
        if (kind == file_kind::kAudio || kind == file_kind::kMidi) {
            out.subfolder = fmt::format("{}/{}", out.subfolder, best_score.unit->folder);
        }
    }
    out.score = best_score.value;
    out.reason = join_reasons(best_score.reasons);
    return out;
}

std::optional<InboxSuggestion> suggest_project(const fs::path& file, const IndexedProjects& projects) {
    // The temporary lives until the inner call returns, and the suggestion holds its own strings,
    // so nothing refers to it afterwards.
    return suggest_project(file, SuggestionProjects(projects));
}

}  // namespace tolvane
