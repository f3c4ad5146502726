/*
 * Finds the indexed Live Set that best fits the song in a status, reading project files only when
 * the caches cannot serve. A new guess lists the indexed sets, takes the facts of each and leaves
 * scoring and choice to the matching functions.
 */
#include "core/connect/live_set_guesser.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "core/index/sessions.h"
#include "core/parse/project_reader.h"

namespace tolvane {

namespace {

// A song needs this many named tracks before it can be told apart.
constexpr std::size_t kMinNamedTracks = 2;

}  // namespace

LiveSetGuess LiveSetGuesser::guess(Database& db, const AbletonStatus& status, SteadyTime now) {
    std::string fingerprint = status_fingerprint(status);
    // A hit does not renew the time, so a guess expires 60 s (by default) after it was computed,
    // however often it is asked for.
    if (last_ && last_->fingerprint == fingerprint && now - last_->made < limits_.reuse) return last_->guess;
    LiveSetGuess guess = compute(db, status);
    last_ = Remembered{std::move(fingerprint), guess, now};
    return guess;
}

const LiveSetFacts* LiveSetGuesser::facts_of(const std::string& path, std::int64_t modified) {
    if (const auto it = facts_.find(path); it != facts_.end() && it->second.modified == modified) return &it->second;
    std::optional<ParsedSession> parsed;
    ignore_failure("reading a Live Set to match the open song",
                   [&] { parsed = read_project_file(path, DawKind::Ableton); });
    // Nothing is stored for a failed read, so the next computed guess tries the file again.
    if (!parsed) return nullptr;
    std::vector<std::string> locators;
    for (const Marker& marker : parsed->markers) locators.push_back(marker.name);
    LiveSetFacts facts =
        make_live_set_facts(path, modified, parsed->tempo, std::move(parsed->track_names), std::move(locators));
    // An unordered_map keeps its elements in place as it grows, so pointers collected earlier in
    // the same pass stay valid.
    return &(facts_.insert_or_assign(path, std::move(facts)).first->second);
}

LiveSetGuess LiveSetGuesser::compute(Database& db, const AbletonStatus& status) {
    const SongSide song = song_side(status);
    if (song.names.size < kMinNamedTracks) return {};
    std::vector<SessionRow> rows;
    ignore_failure("listing the indexed Live Sets", [&] { rows = sessions_of_daw(db, "ableton"); });
    std::stable_sort(rows.begin(), rows.end(),
                     [](const SessionRow& a, const SessionRow& b) { return a.modified > b.modified; });
    // The rows are sorted newest first by now, so the cut drops the oldest.
    if (rows.size() > limits_.max_candidates) rows.resize(limits_.max_candidates);
    std::vector<const LiveSetFacts*> candidates;
    for (const SessionRow& row : rows) {
        if (const LiveSetFacts* facts = facts_of(row.path, row.modified)) candidates.push_back(facts);
    }
    return choose_live_set(ranked_matches(song, candidates));
}

}  // namespace tolvane
