#pragma once
// The one in-memory model every conversion passes through: readers of REAPER
// projects, Live sets and DAWproject files fill it, the REAPER and DAWproject
// writers turn it into files. Times of clips are seconds on the project
// timeline; note times are quarter notes from the start of their clip.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/convert/tree_walk.h"
#include "core/parse/parsed_session.h"

namespace tolvane {

// The shared marker: a region when `region_end` is present; here in seconds
// on the project timeline.
using ConvMarker = Marker;

struct ConvNote {
    double start = 0;     // quarter notes from the clip start
    double length = 0;    // quarter notes
    double velocity = 0;  // fraction of 127, not clamped
    std::uint8_t key = 60;
    std::uint8_t channel = 0;

    bool operator==(const ConvNote&) const = default;
};

struct AudioContent {
    std::string path;          // as the reader resolved it; writers use it unchanged
    double source_offset = 0;  // seconds into the file where playback starts

    bool operator==(const AudioContent&) const = default;
};

struct MidiContent {
    std::vector<ConvNote> notes;

    bool operator==(const MidiContent&) const = default;
};

using ClipContent = std::variant<AudioContent, MidiContent>;

struct ConvClip {
    std::string name;
    ClipContent content;
    double position = 0;
    double length = 0;
    double fade_in = 0;
    double fade_out = 0;
    bool mute = false;

    bool is_midi() const { return std::holds_alternative<MidiContent>(content); }
    bool operator==(const ConvClip&) const = default;
};

// A track; one with children is a folder or group. Trees of any depth are
// built, walked and destroyed without recursion, so a hostile file cannot
// exhaust the stack.
struct ConvTrack {
    std::string name;
    std::vector<ConvClip> clips;
    std::vector<ConvTrack> children;
    std::optional<std::string> color;  // "#rrggbb", either case
    double volume = 1.0;               // linear gain
    double pan = 0.0;                  // -1 left .. +1 right
    bool mute = false;
    bool solo = false;

    ConvTrack() = default;
    ConvTrack(const ConvTrack&) = default;
    ConvTrack(ConvTrack&&) noexcept = default;
    ConvTrack& operator=(const ConvTrack&) = default;
    ConvTrack& operator=(ConvTrack&&) noexcept = default;
    ~ConvTrack();

    bool has_midi_clip() const;
    bool operator==(const ConvTrack&) const = default;
};

struct ConvProject {
    std::string name;
    std::vector<ConvTrack> tracks;
    std::vector<ConvMarker> markers;
    std::vector<std::string> warnings;  // each text once, in order of first occurrence
    double tempo = 120;
    std::uint32_t time_sig_num = 4;
    std::uint32_t time_sig_den = 4;
    std::uint32_t sample_rate = 48000;

    bool operator==(const ConvProject&) const = default;
};

// Appends `text` to the project's warnings unless the same bytes are listed.
void add_warning(ConvProject& project, std::string_view text);

// Seconds of one quarter note: 60 / max(tempo, 1), where a tempo below 1 or
// not a number counts as 1.
double seconds_per_beat(double tempo);

struct ConvCounts {
    std::uint32_t tracks = 0;
    std::uint32_t audio_clips = 0;
    std::uint32_t midi_clips = 0;
};

// Tracks (members of folders included), audio clips and MIDI clips.
ConvCounts count_converted_items(const std::vector<ConvTrack>& tracks);

// Calls `visit(track, depth)` for every track in display order: a track,
// then its children, depth first (depth 0 at the top level).
template <typename Visit>
void for_each_track(const std::vector<ConvTrack>& tracks, Visit&& visit);

// Warnings that more than one reader adds, one text each.
namespace conv_warning {
inline constexpr std::string_view kTempoFlattened = "Tempo changes were flattened to the starting tempo.";
inline constexpr std::string_view kPlugins = "Plug-ins and their settings aren't carried over.";
inline constexpr std::string_view kAutomation = "Automation isn't carried over.";
inline constexpr std::string_view kWarpedAudio = "Warped audio plays unwarped from the clip's start.";
inline constexpr std::string_view kKeysAbove127 = "Notes above MIDI key 127 were skipped.";
}  // namespace conv_warning

template <typename Visit>
void for_each_track(const std::vector<ConvTrack>& tracks, Visit&& visit) {
    walk_depth_first(
        tracks, [](const ConvTrack& track) -> const std::vector<ConvTrack>& { return track.children; },
        [&](const ConvTrack& track, WalkStep step) {
            visit(track, step.depth);
            return !track.children.empty();
        });
}

}  // namespace tolvane
