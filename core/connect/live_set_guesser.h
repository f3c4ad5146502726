#pragma once
// The Live Set guess with its two caches: the last guess, reused while the
// song's tracks, tempo and locators stay the same (for up to a minute, so
// sets indexed meanwhile are seen), and the facts of every Live Set read,
// kept until the indexed file changes.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/connect/live_set_match.h"
#include "core/connect/probe_pass.h"
#include "core/index/database.h"

namespace tolvane {

struct LiveSetGuessLimits {
    std::chrono::seconds reuse{60};
    std::size_t max_candidates = 400;  // the newest indexed sets
};

class LiveSetGuesser {
public:
    explicit LiveSetGuesser(LiveSetGuessLimits limits = {}) : limits_(limits) {}

    // The guess for the song the status describes. Never fails: a database
    // error means no candidates, an unreadable set drops out for this time.
    LiveSetGuess guess(Database& db, const AbletonStatus& status, SteadyTime now);

    // Drops the last guess (not the facts), so the next guess is made anew.
    void forget_guess() { last_.reset(); }

private:
    struct Remembered {
        std::string fingerprint;
        LiveSetGuess guess;
        SteadyTime made;
    };

    LiveSetGuess compute(Database& db, const AbletonStatus& status);
    const LiveSetFacts* facts_of(const std::string& path, std::int64_t modified);

    LiveSetGuessLimits limits_;
    std::optional<Remembered> last_;
    std::unordered_map<std::string, LiveSetFacts> facts_;
};

}  // namespace tolvane
