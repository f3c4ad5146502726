// Matching the song open in Live to an indexed Live Set: the names, the
// score, the order of matches and when a guess is confident.
#include "core/connect/live_set_match.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tolvane {
namespace {

using Names = std::vector<std::string>;

// The lists are taken by value and moved into the status. Locators all get time 0, because a set's
// facts carry locator names without times.
AbletonStatus status_of(Names tracks, std::optional<double> tempo = std::nullopt, Names locators = {}) {
    AbletonStatus status;
    status.bridge = "1";
    status.tracks = std::move(tracks);
    status.tempo = tempo;
    for (auto& name : locators) status.locators.push_back(Locator{std::move(name), 0});
    return status;
}

// `modified` defaults to the same 100 for every set, so age settles nothing unless a test passes
// its own value.
LiveSetFacts set_of(const std::string& path, Names tracks, std::optional<double> tempo = std::nullopt,
                    Names locators = {}, std::int64_t modified = 100) {
    return make_live_set_facts(path, modified, tempo, std::move(tracks), std::move(locators));
}

TEST(LiveSetNames, DefaultNamesAreLeftOutAndTheRestCounted) {
    // Six of these eleven are default names with an optional number before or after the word, and
    // drop out. The other five count with repeats, so `size` is 5 over four distinct keys: " Drums
    // " and "drums" become one after trimming and lower-casing. "Audio1" stays because its digit
    // isn't set apart, and "Ünder" shows that lower-casing goes beyond ASCII.
    const NameCounts names = normalized_track_names({" Drums ", "drums", "1-Audio", "MIDI", "3 Group", "Return 2",
                                                     "audio 12", "Ünder", "Audio Drums", "12-midi 3", "Audio1"});
    EXPECT_EQ(names.size, 5u);
    EXPECT_EQ(names.counts, (std::unordered_map<std::string, std::size_t>{
                                {"drums", 2}, {"ünder", 1}, {"audio drums", 1}, {"audio1", 1}}));
    EXPECT_EQ(normalized_locator_names({" Verse ", "", "  ", "CHORUS"}), (Names{"verse", "chorus"}));
}

// The score is 0.8 × name share + 0.1 for an agreeing tempo + up to 0.1 for locators. The share is
// the names in common over the larger of the two counts, so {drums, bass} against {drums, bass,
// vox} gives 2/3. Two sides without locators earn the full 0.1, while locators on one side earn
// nothing.
TEST(LiveSetScore, NameShareTempoAndLocatorsMakeTheScore) {
    struct Case {
        const char* what;
        AbletonStatus status;
        LiveSetFacts set;
        std::optional<double> score;  // none: not a match
        // Compared only where a match is expected. On the rows without a score it records why
        // there is none: 0.5 and 0.4 lie under the 0.6 a match needs.
        double share = 0;
        bool tempo = true;
    };
    // "The lowest match" shares 3 of 5 names and gets nothing for tempo or locators: 0.8 × 0.6 =
    // 0.48. "Half the locators" has one of two in common: 0.8 + 0.1 + 0.05 = 0.95.
    const Case cases[] = {
        {"two of three names", status_of({"Drums", "Bass", "1-Audio", "MIDI"}),
         set_of("/a.als", {"drums", "Bass ", "Vox"}), 0.8 * 2 / 3 + 0.1 + 0.1, 2.0 / 3},
        {"duplicates count by multiplicity", status_of({"Gtr", "Gtr"}), set_of("/a.als", {"Gtr"}), std::nullopt, 0.5},
        {"perfect", status_of({"A", "B"}, 120.0, {"Verse"}), set_of("/a.als", {"a", "b"}, 120.0, {" verse"}), 1.0, 1},
        {"tempo within 0.01 agrees", status_of({"A", "B"}, 120.0), set_of("/a.als", {"A", "B"}, 120.005), 1.0, 1},
        {"tempo 0.01 apart does not", status_of({"A", "B"}, 120.0), set_of("/a.als", {"A", "B"}, 120.01), 0.9, 1,
         false},
        {"a set without tempo agrees", status_of({"A", "B"}, 90.0), set_of("/a.als", {"A", "B"}), 1.0, 1},
        {"locators on one side only", status_of({"A", "B"}, 120.0, {"Intro"}), set_of("/a.als", {"A", "B"}, 120.0), 0.9,
         1},
        {"half the locators", status_of({"A", "B"}, std::nullopt, {"Verse", "Chorus"}),
         set_of("/a.als", {"A", "B"}, std::nullopt, {"verse"}), 0.95, 1},
        {"the lowest match", status_of({"A", "B", "C", "D", "E"}, 100.0, {"X"}),
         set_of("/a.als", {"A", "B", "C"}, 120.0), 0.48, 0.6, false},
        {"below 60 %", status_of({"A", "B", "C", "D", "E"}), set_of("/a.als", {"A", "B"}), std::nullopt, 0.4},
        {"only default names", status_of({"Audio", "2-MIDI", "Group"}), set_of("/a.als", {"Audio", "2-MIDI"}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto match = score_live_set(song_side(c.status), c.set);
        ASSERT_EQ(match.has_value(), c.score.has_value()) << c.what;
        if (!match) continue;
        EXPECT_NEAR(match->score, *c.score, 1e-9) << c.what;
        EXPECT_NEAR(match->share, c.share, 1e-9) << c.what;
        EXPECT_EQ(match->tempo_agrees, c.tempo) << c.what;
        // A match points at the facts it was given and holds no copy, so the set has to outlive
        // the match.
        EXPECT_EQ(match->facts, &c.set) << c.what;
    }
}

// The song has 10 named tracks; a set sharing `common` of them (and 10 in
// all) has the name share common / 10.
LiveSetFacts sharing(const std::string& path, int common, std::optional<double> tempo, std::int64_t modified = 100) {
    Names tracks;
    // The filler names keep the set at ten tracks whatever `common` is, so the share's divisor
    // stays 10. With `common` 9 the set holds t0 to t8 and "other 9".
    for (int i = 0; i < 10; ++i) tracks.push_back(i < common ? "t" + std::to_string(i) : "other " + std::to_string(i));
    return set_of(path, tracks, tempo, {}, modified);
}

// Neither this song nor the sets from `sharing` have locators, so at 120 BPM a set scores 0.08 ×
// `common` + 0.2: 1.0 for ten names, 0.92 for nine, 0.84 for eight.
AbletonStatus ten_track_song() {
    Names tracks;
    for (int i = 0; i < 10; ++i) tracks.push_back("t" + std::to_string(i));
    return status_of(tracks, 120.0);
}

TEST(LiveSetGuessChoice, ConfidentOnlyWhenGoodAndClearlyAheadOfOtherFolders) {
    struct Case {
        const char* what;
        std::vector<LiveSetFacts> sets;
        LiveSetGuess want;
    };
    // In the first row both versions score 0.92, the newer wins, and the rival in the other folder
    // has 0.76. In the third the lead is 1.0 to 0.84, and that 0.16 is enough. The set at 121 BPM
    // still leads by 0.9 to 0.68, yet the tempo alone costs it the confidence.
    const Case cases[] = {
        {"versions in one folder do not cost confidence",
         {sharing("/songs/a/Song v1.als", 9, 120.0, 100), sharing("/songs/a/Song v2.als", 9, 120.0, 200),
          sharing("/songs/b/Other.als", 7, 120.0)},
         {"/songs/a/Song v2.als", true}},
        {"another folder within the margin",
         {sharing("/songs/a/Song.als", 9, 120.0), sharing("/songs/b/Copy.als", 9, 120.0, 50)},
         {"/songs/a/Song.als", false}},
        {"another folder just outside the margin",
         {sharing("/songs/a/Song.als", 10, 120.0), sharing("/songs/b/Old.als", 8, 120.0)},
         {"/songs/a/Song.als", true}},
        {"a tempo 1 BPM off can be best but never confident",
         {sharing("/songs/a/Song.als", 10, 121.0), sharing("/songs/b/Old.als", 6, 120.0)},
         {"/songs/a/Song.als", false}},
        {"a share of 0.8 is never confident", {sharing("/songs/a/Song.als", 8, 120.0)}, {"/songs/a/Song.als", false}},
        {"no match, no guess", {sharing("/songs/a/Song.als", 5, 120.0)}, {}},
    };
    const SongSide song = song_side(ten_track_song());
    for (const auto& c : cases) {
        // The candidates are pointers into `c.sets`, which stays alive and unmoved through the
        // ranking and the choice.
        std::vector<const LiveSetFacts*> candidates;
        for (const auto& set : c.sets) candidates.push_back(&set);
        EXPECT_EQ(choose_live_set(ranked_matches(song, candidates)), c.want) << c.what;
    }
}

TEST(LiveSetGuessChoice, EqualScoresGoToTheNewerThenToTheEarlierCandidate) {
    const SongSide song = song_side(ten_track_song());
    const LiveSetFacts older = sharing("/a/Older.als", 10, 120.0, 100);
    const LiveSetFacts newer = sharing("/b/Newer.als", 10, 120.0, 200);
    const LiveSetFacts twin = sharing("/c/Twin.als", 10, 120.0, 200);
    // The oldest set is passed first, so keeping the input order would fail. `newer` and `twin`
    // tie on both score and time, which leaves their input order to decide.
    const auto ranked = ranked_matches(song, {&older, &newer, &twin});
    ASSERT_EQ(ranked.size(), 3u);
    EXPECT_EQ(ranked[0].facts, &newer);
    EXPECT_EQ(ranked[1].facts, &twin);
    EXPECT_EQ(ranked[2].facts, &older);
}

TEST(LiveSetFingerprint, ChangesWithTracksTempoOrLocatorsOnly) {
    const AbletonStatus base = status_of({"Drums", "Bass"}, 120.0, {"Verse"});
    // Playback state and locator times change while a song plays, so they must leave the
    // fingerprint alone.
    AbletonStatus same = base;
    same.playing = true;
    same.locators[0].time = 32;
    EXPECT_EQ(status_fingerprint(base), status_fingerprint(same));
    // The fingerprint takes names as they are: "Bass " and "verse" change it although matching
    // would trim and lower-case them. Track order counts too. The single track "Drums|Bass" must
    // differ from the two tracks, so the boundary between names has to be part of the fingerprint.
    const AbletonStatus changed[] = {
        status_of({"Drums", "Bass "}, 120.0, {"Verse"}), status_of({"Bass", "Drums"}, 120.0, {"Verse"}),
        status_of({"Drums", "Bass"}, 120.5, {"Verse"}),  status_of({"Drums", "Bass"}, std::nullopt, {"Verse"}),
        status_of({"Drums", "Bass"}, 120.0, {"verse"}),  status_of({"Drums", "Bass"}, 120.0),
        status_of({"Drums|Bass"}, 120.0, {"Verse"}),
    };
    for (const auto& other : changed) EXPECT_NE(status_fingerprint(base), status_fingerprint(other));
}

}  // namespace
}  // namespace tolvane
