// The conversion model: warnings listed once, counting, and trees of any
// depth built and freed without running out of stack.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/convert/conv_model.h"

namespace tolvane {
namespace {

TEST(ConvModel, WarningsAreListedOnceInOrderOfFirstOccurrence) {
    struct Case {
        std::vector<std::string> added;
        std::vector<std::string> listed;
    };
    // Texts must match exactly to count as repeats: "Warp.", "warp." and "Warp" stay three
    // separate warnings.
    const Case cases[] = {
        {{"A", "A"}, {"A"}},
        {{"A", "B", "A"}, {"A", "B"}},
        {{"Warp.", "warp.", "Warp"}, {"Warp.", "warp.", "Warp"}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        ConvProject project;
        for (const auto& text : c.added) add_warning(project, text);
        EXPECT_EQ(project.warnings, c.listed);
    }
}

TEST(ConvModel, NewProjectHasTheDefaults) {
    const ConvProject project;
    EXPECT_EQ(project.tempo, 120);
    EXPECT_EQ(project.time_sig_num, 4u);
    EXPECT_EQ(project.time_sig_den, 4u);
    EXPECT_EQ(project.sample_rate, 48000u);
    EXPECT_TRUE(project.name.empty());
}

TEST(ConvModel, SecondsPerBeatTreatsSlowAndUnreadableTemposAsOne) {
    // Anything below 1 BPM, and NaN too, counts as 1 BPM. A tempo of 0.5 therefore gives 60
    // seconds rather than 120, and 0 doesn't divide by zero.
    const std::pair<double, double> cases[] = {
        {120, 0.5}, {60, 1}, {1, 60}, {0.5, 60}, {0, 60}, {-30, 60}, {std::nan(""), 60},
    };
    for (const auto& [tempo, expected] : cases) EXPECT_DOUBLE_EQ(seconds_per_beat(tempo), expected) << tempo;
}

ConvClip audio_clip() { return ConvClip{"a", AudioContent{"/x.wav", 0}, 0, 1, 0, 0, false}; }
ConvClip midi_clip() { return ConvClip{"m", MidiContent{}, 0, 1, 0, 0, false}; }

TEST(ConvModel, CountsWalkFoldersAndTellAudioFromMidi) {
    ConvTrack folder;
    folder.clips = {audio_clip()};
    ConvTrack a;
    a.clips = {audio_clip(), midi_clip()};
    ConvTrack b;
    b.clips = {midi_clip()};  // a MIDI clip without notes still counts
    // This copies a and b, so their clips must be set beforehand.
    folder.children = {a, b};
    ConvTrack top;
    // Tracks are folder, a, b and top. Audio clips are one in folder and one in a; MIDI clips are
    // one in a and one in b.
    const ConvCounts counts = count_converted_items({folder, top});
    EXPECT_EQ(counts.tracks, 4u);
    EXPECT_EQ(counts.audio_clips, 2u);
    EXPECT_EQ(counts.midi_clips, 2u);
}

TEST(ConvModel, AVeryDeepFolderChainIsCountedAndFreedWithoutRecursion) {
    // A recursive walk would need 200,000 nested calls, which leaves about 42 bytes each on a
    // common 8 MB stack.
    constexpr std::size_t kDepth = 200000;
    ConvTrack root;
    ConvTrack* at = &root;
    for (std::size_t i = 0; i < kDepth; ++i) {
        at->children.emplace_back();
        // Each children vector gets just one element, so it never reallocates and the pointer
        // stays valid.
        at = &at->children.back();
    }
    std::vector<ConvTrack> tracks;
    tracks.push_back(std::move(root));
    std::size_t deepest = 0;
    for_each_track(tracks, [&](const ConvTrack&, std::size_t depth) { deepest = std::max(deepest, depth); });
    // The root has depth 0, so the last track has depth kDepth while the count is one higher.
    EXPECT_EQ(deepest, kDepth);
    EXPECT_EQ(count_converted_items(tracks).tracks, kDepth + 1);
    tracks.clear();  // must not overflow the stack
}

}  // namespace
}  // namespace tolvane
