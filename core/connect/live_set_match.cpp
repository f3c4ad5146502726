/*
 * Scores Live Sets against the song open in Live and picks the likeliest. Both sides pass through
 * the same normalising functions, so names can be compared as equal strings. Scoring weighs track
 * names, tempo and locators, ranking orders the sets that pass, and the choice takes the front one
 * and decides how sure it is. Matches only point to the caller's facts, which must outlive them.
 */
#include "core/connect/live_set_match.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "base/json.h"
#include "base/regex.h"
#include "base/text.h"

namespace tolvane {

namespace {

constexpr double kMinShare = 0.6;
constexpr double kConfidentShare = 0.85;
constexpr double kTempoTolerance = 0.01;
constexpr double kMargin = 0.1;

const Regex& generic_track_name_regex() {
    // The whole name has to fit: "2-MIDI" and "Audio 3" are left out, while "Audio Bass" is kept.
    static const Regex pattern(R"(^(\d+[- ]?)?(audio|midi|group|return)( \d+)?$)", Regex::Caseless);
    return pattern;
}

// Repeated names count as often as both sides have them, and the larger side divides. Song kick,
// kick, bass against set kick, bass, pad, vox shares 1 + 1 = 2 of 4, so 0.5, which is below
// kMinShare.
double name_share(const NameCounts& song, const NameCounts& set) {
    if (song.size == 0 || set.size == 0) return 0;
    std::size_t common = 0;
    for (const auto& [name, count] : song.counts) {
        const auto it = set.counts.find(name);
        if (it != set.counts.end()) common += std::min(count, it->second);
    }
    return static_cast<double>(common) / static_cast<double>(std::max(song.size, set.size));
}

bool tempos_agree(std::optional<double> a, std::optional<double> b) {
    // A tempo missing on either side counts as agreement, so it cannot hold a set back.
    return !a || !b || std::abs(*a - *b) < kTempoTolerance;
}

double locator_part(const std::vector<std::string>& song, const std::vector<std::string>& set) {
    // Having no locators on both sides earns the full part, so such a pair can still reach a score
    // of 1.0.
    if (song.empty() && set.empty()) return 0.1;
    if (song.empty() || set.empty()) return 0;
    std::size_t found = 0;
    for (const auto& name : song) found += std::find(set.begin(), set.end(), name) != set.end() ? 1 : 0;
    return 0.1 * static_cast<double>(found) / static_cast<double>(std::max(song.size(), set.size()));
}

std::filesystem::path folder_of(const std::string& path) { return std::filesystem::path(path).parent_path(); }

}  // namespace

NameCounts normalized_track_names(const std::vector<std::string>& names) {
    NameCounts out;
    for (const auto& name : names) {
        const std::string_view trimmed = trim_unicode(name);
        if (generic_track_name_regex().matches(trimmed)) continue;
        ++out.counts[unicode_lower(trimmed)];
        ++out.size;
    }
    return out;
}

std::vector<std::string> normalized_locator_names(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (const auto& name : names) {
        const std::string_view trimmed = trim_unicode(name);
        if (!trimmed.empty()) out.push_back(unicode_lower(trimmed));
    }
    return out;
}

LiveSetFacts make_live_set_facts(std::string path, std::int64_t modified, std::optional<double> tempo,
                                 std::vector<std::string> track_names, std::vector<std::string> locator_names) {
    LiveSetFacts facts{std::move(path), modified, tempo, std::move(track_names), std::move(locator_names), {}, {}};
    // The parameters have been moved from, so the derived lists are built from the stored members.
    facts.names = normalized_track_names(facts.track_names);
    facts.locators = normalized_locator_names(facts.locator_names);
    return facts;
}

SongSide song_side(const AbletonStatus& status) {
    std::vector<std::string> locator_names;
    for (const auto& locator : status.locators) locator_names.push_back(locator.name);
    return SongSide{normalized_track_names(status.tracks), status.tempo, normalized_locator_names(locator_names)};
}

std::optional<LiveSetMatch> score_live_set(const SongSide& song, const LiveSetFacts& candidate) {
    const double share = name_share(song.names, candidate.names);
    if (share < kMinShare) return std::nullopt;
    const bool agrees = tempos_agree(song.tempo, candidate.tempo);
    // A share of 0.9 with agreeing tempo and no locators on either side gives 0.72 + 0.1 + 0.1 =
    // 0.92.
    const double score = 0.8 * share + (agrees ? 0.1 : 0.0) + locator_part(song.locators, candidate.locators);
    return LiveSetMatch{score, share, agrees, &candidate};
}

std::vector<LiveSetMatch> ranked_matches(const SongSide& song, const std::vector<const LiveSetFacts*>& candidates) {
    std::vector<LiveSetMatch> matches;
    for (const LiveSetFacts* candidate : candidates) {
        if (auto match = score_live_set(song, *candidate)) matches.push_back(*match);
    }
    std::stable_sort(matches.begin(), matches.end(), [](const LiveSetMatch& a, const LiveSetMatch& b) {
        if (a.score != b.score) return a.score > b.score;
        return a.facts->modified > b.facts->modified;
    });
    return matches;
}

LiveSetGuess choose_live_set(const std::vector<LiveSetMatch>& ranked) {
    if (ranked.empty()) return {};
    const LiveSetMatch& best = ranked.front();
    const auto best_folder = folder_of(best.facts->path);
    bool distinct = true;
    for (std::size_t i = 1; i < ranked.size(); ++i) {
        // A set in the same folder as the best is no rival. The list is ranked, so the first set
        // from another folder is the strongest rival and settles it: with a best of 0.95, a rival
        // at 0.83 leaves it distinct and one at 0.88 does not.
        if (folder_of(ranked[i].facts->path) == best_folder) continue;
        distinct = best.score - kMargin > ranked[i].score;
        break;
    }
    // The path is given even when the guess is not confident, so callers must check the flag.
    return LiveSetGuess{best.facts->path, best.share >= kConfidentShare && best.tempo_agrees && distinct};
}

// JSON quoting keeps the borders between names, so tracks "a" and "b" differ from a single track
// "a,b". Of a locator only the name goes in.
std::string status_fingerprint(const AbletonStatus& status) {
    Json locators = Json::array();
    for (const auto& locator : status.locators) locators.push_back(locator.name);
    return json_compact(Json(status.tracks)) + "|" + json_compact(json_or_null(status.tempo)) + "|" +
           json_compact(locators);
}

}  // namespace tolvane
