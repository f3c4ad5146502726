/*
 * Keeps one scripting pipe to Audacity open across probes and reports its track count together
 * with the project that prepare() found just before. A pipe that can't be opened or a command that
 * fails leaves a message in the results, yet the entry is still added, without the actions that
 * need the link. A failed command also drops the pipe and the count, so the next probe starts with
 * a new link.
 */
#include "core/connect/audacity/audacity_probe.h"

#include "base/json.h"
#include "base/text.h"
#include "core/connect/connection_settings.h"

namespace tolvane {

namespace {

constexpr std::string_view kTracksCommand = "GetInfo: Type=Tracks Format=JSON";

}  // namespace

std::optional<std::uint32_t> count_wave_tracks(std::string_view reply) {
    Json tracks;
    try {
        tracks = parse_json_strict(trim_unicode(reply));
    } catch (const Error&) {
        return std::nullopt;
    }
    if (!tracks.is_array()) return std::nullopt;
    std::uint32_t count = 0;
    for (const Json& track : tracks) {
        const bool wave = track.is_object() && track.contains("kind") && track["kind"] == "wave";
        count += wave ? 1 : 0;
    }
    return count;
}

AudacityProbe::AudacityProbe(platform::ScriptPipePaths pipes) : pipes_(std::move(pipes)) {}

void AudacityProbe::prepare(const ProbeContext& context) {
    // Assigned in both cases, so a project found earlier doesn't linger once Audacity has stopped
    // running.
    recent_ = context.runs(daw()) ? find_audacity_recent(context.home) : std::nullopt;
}

void AudacityProbe::probe(const ProbeContext& context, ProbeResults& results) {
    if (!context.runs(daw())) {
        close();
        return;
    }
    const std::string key(daw());
    try {
        open_pipe();
    } catch (const Error& e) {
        results.connect_errors[key] = e.text();
    }
    // A reply that could not be counted is stored too, with an empty count, so it is not asked for
    // again until the reuse time has passed.
    const bool fresh = audacity_tracks_ && context.now - audacity_tracks_->read <= kAudacityTracksReuse;
    if (!fresh && audacity_pipe_) {
        try {
            const std::string reply = audacity_command(*audacity_pipe_, kTracksCommand, kAudacityTracksTimeout);
            audacity_tracks_ = TrackCount{count_wave_tracks(reply), context.now};
        } catch (const Error& e) {
            results.connect_errors[key] = e.text();
            close();
        }
    }
    ConnectedSession entry = blank_session(daw());
    if (recent_) {
        entry.path = recent_->path.string();
        entry.name = file_stem_text(recent_->path);
        entry.confident = context.recent_confident(daw(), recent_->record_time);
    }
    if (audacity_tracks_) entry.tracks = audacity_tracks_->count;
    if (audacity_pipe_) {
        entry.detail = "over mod-script-pipe";
        entry.actions = {"save", "add_marker", "insert_media"};
        // Saving a version is offered only when the project's path is known, unlike the actions
        // above, which need just the link.
        if (!entry.path.empty()) entry.actions.emplace_back("save_version");
    }
    results.connected.push_back(std::move(entry));
}

AudacityPipe& AudacityProbe::open_pipe() {
    // The connection is made before anything is stored, so a failure leaves the optional empty and
    // the next call tries again.
    if (!audacity_pipe_) audacity_pipe_.emplace(connect_audacity_pipe(pipes_));
    return *audacity_pipe_;
}

void AudacityProbe::close() {
    audacity_pipe_.reset();
    audacity_tracks_.reset();
}

}  // namespace tolvane
