/*
 * Gives the model a duplicate-free warning list, the length of a beat, counts over a whole track
 * tree, and a destructor for deeply nested tracks.
 */
#include "core/convert/conv_model.h"

#include <algorithm>
#include <cmath>

namespace tolvane {

// The implicit destructor would recurse once per level of nesting.
ConvTrack::~ConvTrack() { free_nested(children, &ConvTrack::children); }

// Looks at this track's own clips; those of its children are not searched.
bool ConvTrack::has_midi_clip() const {
    return std::any_of(clips.begin(), clips.end(), [](const ConvClip& clip) { return clip.is_midi(); });
}

void add_warning(ConvProject& project, std::string_view text) {
    for (const auto& warning : project.warnings) {
        if (warning == text) return;
    }
    project.warnings.emplace_back(text);
}

double seconds_per_beat(double tempo) {
    // A NaN tempo fails the comparison and counts as 1, like a slow one.
    const double beats_per_minute = tempo >= 1 ? tempo : 1;
    // A tempo of 120 gives 0.5 seconds, and 0.25 is raised to 1 and gives 60.
    return 60.0 / beats_per_minute;
}

ConvCounts count_converted_items(const std::vector<ConvTrack>& tracks) {
    ConvCounts counts;
    for_each_track(tracks, [&](const ConvTrack& track, std::size_t) {
        ++counts.tracks;
        for (const auto& clip : track.clips) {
            if (clip.is_midi()) {
                ++counts.midi_clips;
            } else {
                ++counts.audio_clips;
            }
        }
    });
    return counts;
}

}  // namespace tolvane
