#pragma once
// Guessing which indexed Live Set is open in Live: Live does not say which
// file its song came from, so the song's track names, tempo and locator
// names are compared with those of each indexed .als file.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/connect/ableton_status.h"

namespace tolvane {

// Normalised track name -> how many tracks carry it.
struct NameCounts {
    std::unordered_map<std::string, std::size_t> counts;
    std::size_t size = 0;  // the sum of the counts
};

// Each name trimmed; Live's default names (Audio, 2-MIDI, Group, Return 1
// ...) left out; the rest lower-cased and counted.
NameCounts normalized_track_names(const std::vector<std::string>& names);

// Locator names trimmed and lower-cased, empty ones left out, in order.
std::vector<std::string> normalized_locator_names(const std::vector<std::string>& names);

// What is kept of one indexed Live Set.
struct LiveSetFacts {
    std::string path;
    std::int64_t modified = 0;  // as indexed, Unix seconds
    std::optional<double> tempo;
    std::vector<std::string> track_names;
    std::vector<std::string> locator_names;
    // Derived from the two lists above once, so scoring a cached set is cheap.
    NameCounts names;
    std::vector<std::string> locators;
};

LiveSetFacts make_live_set_facts(std::string path, std::int64_t modified, std::optional<double> tempo,
                                 std::vector<std::string> track_names, std::vector<std::string> locator_names);

// The song as the status describes it.
struct SongSide {
    NameCounts names;
    std::optional<double> tempo;
    std::vector<std::string> locators;
};

SongSide song_side(const AbletonStatus& status);

struct LiveSetMatch {
    double score = 0;
    double share = 0;  // of track names in common
    bool tempo_agrees = false;
    const LiveSetFacts* facts = nullptr;
};

// The candidate's match, or none when fewer than 60 % of the names agree.
std::optional<LiveSetMatch> score_live_set(const SongSide& song, const LiveSetFacts& candidate);

// Every match, best first: by score, then newer first, then candidate order.
std::vector<LiveSetMatch> ranked_matches(const SongSide& song, const std::vector<const LiveSetFacts*>& candidates);

struct LiveSetGuess {
    std::optional<std::string> path;
    bool confident = false;

    bool operator==(const LiveSetGuess&) const = default;
};

// The best match; confident when its names agree at least 85 %, its tempo
// agrees and no set in another folder comes within 0.1 of it.
LiveSetGuess choose_live_set(const std::vector<LiveSetMatch>& ranked);

// A key that changes whenever the track names, the tempo or the locator
// names change.
std::string status_fingerprint(const AbletonStatus& status);

}  // namespace tolvane
