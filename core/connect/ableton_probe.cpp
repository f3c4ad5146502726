/*
 * Turns the Ableton bridge's status into a connected session, or into a hint on what to set up.
 * prepare does the reading and leaves at most one of entry_ and message_ set; probe then hands
 * that over and clears both, so each prepare serves one probe.
 */
#include "core/connect/ableton_probe.h"

#include "core/connect/ableton_script.h"
#include "core/connect/connection_settings.h"

namespace tolvane {

// Without a guessed path the entry is named "Live Set", has an empty path and is never confident.
ConnectedSession ableton_session(const AbletonStatus& status, const LiveSetGuess& guess) {
    ConnectedSession entry = blank_session("ableton");
    entry.name = guess.path ? file_stem_text(*guess.path) : "Live Set";
    entry.path = guess.path.value_or("");
    entry.confident = guess.path && guess.confident;
    entry.playing = status.playing;
    entry.recording = status.recording;
    entry.tempo = status.tempo;
    entry.tracks = static_cast<std::uint32_t>(status.tracks.size());
    if (!status.live.empty()) entry.detail = "Live " + status.live;
    entry.actions = {"add_marker"};
    if (status.can_import) entry.actions.emplace_back("insert_media");
    return entry;
}

void AbletonProbe::prepare(const ProbeContext& context) {
    entry_.reset();
    message_.reset();
    if (const auto status = read_ableton_status(ableton_bridge_dir(context.data_dir), tolvane::now())) {
        // A status is enough by itself; whether Live runs is asked only when there is none. If
        // neither holds, both members stay empty and the probe reports nothing.
        entry_ = ableton_session(*status, guesser_.guess(context.db, *status, context.now));
    } else if (context.runs("ableton")) {
        const bool installed = ableton_script_installed(ableton_user_library(context.db, context.home.home));
        message_ = std::string(installed ? kAbletonPickSurface : kAbletonInstallSurface);
    }
}

void AbletonProbe::probe(const ProbeContext&, ProbeResults& results) {
    if (entry_) results.connected.push_back(std::move(*entry_));
    if (message_) results.connect_errors["ableton"] = std::move(*message_);
    // Moving out of an optional leaves it engaged, so without the resets a second probe would
    // report emptied values.
    entry_.reset();
    message_.reset();
}

}  // namespace tolvane
