// Which project an incoming file belongs to: file kinds, the word rules and
// the scoring of every project against a file name.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/inbox/file_kind.h"
#include "core/inbox/name_matching.h"
#include "core/inbox/suggestions.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {

inline void PrintTo(const InboxSuggestion& s, std::ostream* os) { *os << Json(s).dump(); }

namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using Words = std::vector<std::string>;

TEST(InboxFileKind, ByTheLastExtensionInAnyLetterCase) {
    struct Case {
        const char* name;
        std::string_view kind;
    } cases[] = {
        {"Mix_FINAL.WAV", file_kind::kAudio},
        {"take.aifc", file_kind::kAudio},
        {"voice.opus", file_kind::kAudio},
        {"groove.MID", file_kind::kMidi},
        {"cut.mxf", file_kind::kVideo},
        {"notes.Pages", file_kind::kDoc},
        {"budget.numbers", file_kind::kDoc},
        {"clip.webp", file_kind::kImage},
        {"stems.zip", file_kind::kArchive},
        {"turnover.AAF", file_kind::kInterchange},
        {"song.dawproject", file_kind::kInterchange},
        {"README", file_kind::kOther},
        {".wav", file_kind::kOther},
        {"song.wav.crdownload", file_kind::kOther},
        {"Mix.PART", file_kind::kOther},
        {"song.rpp", file_kind::kOther},
        {"trailing.", file_kind::kOther},
        {"archive.tar.gz", file_kind::kOther},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inbox_file_kind(fs::path("/in") / c.name), c.kind);
    }
}

TEST(InboxWords, SignificantWordsNeedOneWordOfThreeLetters) {
    struct Case {
        const char* text;
        Words words;
    } cases[] = {
        {"The Demo", {}},
        {"My New Project", {}},
        {"V2", {}},
        {"Big Bad Wolf", {"big", "bad", "wolf"}},
        {"Acme Records", {"acme", "records"}},
        {"Ox 12", {}},  // no word of three letters
        {"Night Drive (Demo)", {"night", "drive"}},
        {"Éclair 7", {"éclair", "7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(significant_words(c.text), c.words);
    }
}

TEST(InboxWords, WordsMatchWholeWordsOrRunsWrittenTogether) {
    struct Case {
        Words a;
        Words b;
        bool match;
    } cases[] = {
        {{"night", "drive"}, {"night", "drive", "3"}, true},
        {{"night", "drive"}, {"nightdrive"}, true},
        {{"nightdrive"}, {"night", "drive"}, true},
        {{"nightdrive"}, {"the", "night", "drive", "ref"}, true},
        {{"night", "drive"}, {"drive", "night"}, true},  // every word occurs
        {{"nightdrive"}, {"drive", "night"}, false},     // the run is out of order
        {{"night", "drive"}, {"nightdriver"}, false},    // longer than the run
        {{"big", "bad"}, {"big"}, false},
        {{}, {"anything"}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(words_match(c.a, c.b), c.match)
            << ::testing::PrintToString(c.a) << " in " << ::testing::PrintToString(c.b);
    }
}

TEST(InboxWords, InitialsOfTwoPiecesOrMore) {
    EXPECT_EQ(name_initials("Big Bad Wolf"), "bbw");
    EXPECT_EQ(name_initials("  Show\u2003Season  2 "), "ss2");  // any Unicode white space separates
    EXPECT_EQ(name_initials("Élan Vital"), "év");
    EXPECT_EQ(name_initials("Wolf"), std::nullopt);
    EXPECT_EQ(name_initials("   "), std::nullopt);
}

TEST(InboxWords, SeasonAndEpisodeNumbers) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> season;
        std::optional<std::uint32_t> episode;
    } cases[] = {
        {"Show_S02E05_dialogue", 2, 5},
        {"show s2 e7", 2, 7},
        {"Season 03 - Episode 112", 3, 112},
        {"series_4", 4, std::nullopt},
        {"Pod_E07_mix", std::nullopt, 7},
        {"Ep.007", std::nullopt, 7},
        {"Bases S123", std::nullopt, std::nullopt},    // three digits are no season
        {"Episode 1234", std::nullopt, std::nullopt},  // four digits are no episode
        {"Chorus2", std::nullopt, std::nullopt},       // "s" inside a word is no season
        {"Theme", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto numbers = season_and_episode(c.text);
        EXPECT_EQ(numbers.season, c.season);
        EXPECT_EQ(numbers.episode, c.episode);
    }
}

// A project as the index lists it, in a folder that exists so the
// subfolder rule can look into it.
class InboxSuggestions : public ::testing::Test {
protected:
    // References handed out by add() stay valid.
    InboxSuggestions() { projects.reserve(16); }

    ProjectMeta& add(const std::string& name, const std::string& client = "") {
        const std::string id = "p" + std::to_string(projects.size() + 1);
        ProjectMeta meta = testing::sample_project_meta(id, name);
        meta.client = client;
        const fs::path folder = dir.make_dir(id);
        projects.emplace_back(folder.string(), std::move(meta));
        return projects.back().second;
    }
    static Unit unit(std::string number, std::string name, std::string folder) {
        return Unit{std::move(number), std::move(name), "Writing", std::move(folder)};
    }
    std::optional<InboxSuggestion> suggest(const std::string& file) {
        return suggest_project(fs::path("/downloads") / file, projects);
    }
    // "" when nothing is suggested, else "{id} {score} {reason}".
    std::string outcome(const std::string& file) {
        const auto s = suggest(file);
        return s ? s->project_id + " " + std::to_string(s->score) + " " + s->reason : "";
    }

    TempDir dir{"inbox-suggest"};
    IndexedProjects projects;
};

TEST_F(InboxSuggestions, NameInitialsAndSeasonIdentifyAProject) {
    add("Big Bad Wolf", "Studio North");
    add("Show Season 2");
    add("The Demo");
    add("Night Drive");
    struct Case {
        const char* file;
        const char* outcome;
    } cases[] = {
        {"BBW_stems.zip", "p1 4 \u201cBBW\u201d is short for Big Bad Wolf"},
        {"big bad wolf teaser.mov", "p1 9 \u201cBig Bad Wolf\u201d in the name"},
        {"Show_S02E05_dialogue.wav", "p2 3 season 2"},
        {"Show_S03E05_dialogue.wav", ""},
        {"NightDrive_v3 FINAL (alt).wav", "p4 6 \u201cNight Drive\u201d in the name"},
        {"nightdrive.mp3", "p4 6 \u201cNight Drive\u201d in the name"},
        {"demo take.wav", ""},  // "The Demo" has no words and two-letter initials
        {"td_ref.wav", ""},
        {"FINAL mix (v).wav", ""},  // no file words at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(outcome(c.file), c.outcome);
    }
}

TEST_F(InboxSuggestions, AClientCountsFullyOnlyWhenItIdentifiesTheProject) {
    add("Acme Jingle", "Acme Records");
    add("Summer Spot", "Bolt");
    add("Winter Spot", "Bolt").units = {unit("01", "Nightfall", "01 Nightfall")};
    add("Radio Tag", "Zed");
    struct Case {
        const char* file;
        const char* outcome;
    } cases[] = {
        {"acme records jingle ref.mp3", "p1 9 \u201cAcme Jingle\u201d in the name, client Acme Records"},
        // A shared client adds its words and 1 to a project its name identifies...
        {"summer spot bolt.wav", "p2 8 \u201cSummer Spot\u201d in the name, client Bolt"},
        // ...and only 1 to one that nothing else identifies.
        {"bolt nightfall.wav", "p3 4 client Bolt, song 01 \u201cNightfall\u201d"},
        // Both Bolt projects score 1 from the client alone: nothing.
        {"bolt notes.pdf", ""},
        // A unique one-word client identifies its project, but 2 is too little.
        {"zed brief.pdf", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(outcome(c.file), c.outcome);
    }
}

TEST_F(InboxSuggestions, ATieAtTheTopGivesNothingEvenWithALowerThird) {
    add("Harbor Lights");
    add("Harbor Lights");
    add("Lights");
    EXPECT_EQ(outcome("harbor lights mix.wav"), "");
}

TEST_F(InboxSuggestions, ArchivedProjectsNeitherWinNorShareAClient) {
    add("Old Tune", "Kite").status = "Archived";
    add("Fresh Tune", "Kite");
    add("Other Tune", "Lamp").status = "ARCHIVED";  // another spelling still takes part
    projects[1].second.units = {unit("01", "Intro", "01 Intro")};
    // The archived project would score 6.
    EXPECT_EQ(outcome("old tune.wav"), "");
    // "Kite" is unique among the others, so it identifies Fresh Tune, and
    // its generic unit counts.
    EXPECT_EQ(outcome("old tune kite intro.wav"), "p2 5 client Kite, song 01 \u201cIntro\u201d");
    EXPECT_EQ(outcome("other tune.wav"), "p3 6 \u201cOther Tune\u201d in the name");
}

TEST_F(InboxSuggestions, UnitsMatchByNameNumberOrEpisode) {
    ProjectMeta& album = add("Coastline", "Wave Co");
    album.unit_label = "Track";
    album.units = {unit("01", "Intro", "01 Intro"), unit("02", "Night Drive", "02 Night Drive"),
                   unit("05", "Outro", "05 Outro")};
    ProjectMeta& pod = add("Pod Show", "Casts");
    pod.unit_label = "Episode";
    pod.units = {unit("1M07", "Cold Open", "1M07 Cold Open"), unit("E07", "Harbour", "E07 Harbour")};
    ProjectMeta& film = add("Glass");
    film.unit_label = "Cue";
    film.units = {unit("Coda", "Ending", "Coda Ending")};
    struct Case {
        const char* file;
        const char* outcome;
    } cases[] = {
        // A generic unit name counts only in an identified project.
        {"coastline intro.wav", "p1 6 \u201cCoastline\u201d in the name, track 01 \u201cIntro\u201d"},
        {"intro.wav", ""},
        // A specific unit name counts on its own: 2 × 2 + 1.
        {"night drive.wav", "p1 5 track 02 \u201cNight Drive\u201d"},
        // The episode number reaches "E07", never "1M07" (its digits read 107).
        {"Pod_Show_E07_mix.wav", "p2 9 \u201cPod Show\u201d in the name, episode E07 \u201cHarbour\u201d"},
        // A number of three bytes or more with a letter equals a file word.
        {"coda.wav", "p3 3 cue Coda \u201cEnding\u201d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(outcome(c.file), c.outcome);
    }
}

TEST_F(InboxSuggestions, TheSubfolderFollowsTheLayoutAndTheUnitForAudioAndMidiOnly) {
    ProjectMeta& album = add("Coastline");
    album.units = {unit("05", "Outro", "05 Outro")};
    dir.make_dir("p1/03_Media");
    ProjectMeta& plain = add("Harbor");
    (void)plain;
    struct Case {
        const char* file;
        const char* subfolder;
        std::optional<std::string> unit;
    } cases[] = {
        {"coastline outro.wav", "03_Media/Audio/05 Outro", "05 Outro"},
        {"coastline outro.mid", "03_Media/MIDI/05 Outro", "05 Outro"},
        {"coastline outro.pdf", "00_Admin", "05 Outro"},
        {"coastline outro.aifc", "03_Media/05 Outro", "05 Outro"},  // audio, but not in the audio group
        {"coastline.webp", "03_Media", std::nullopt},
        {"harbor.wav", "Media", std::nullopt},
        {"harbor.pdf", "References", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto s = suggest(c.file);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->subfolder, c.subfolder);
        EXPECT_EQ(s->unit, c.unit);
    }
}

TEST_F(InboxSuggestions, TheSuggestionCarriesTheProjectAsStoredAndItsKeysInOrder) {
    add("Coastline", "Wave Co");
    const auto s = suggest("coastline wave co.wav");
    ASSERT_TRUE(s);
    EXPECT_EQ(Json(*s).dump(),
              R"({"projectId":"p1","projectName":"Coastline","client":"Wave Co","subfolder":"Media","unit":null,)"
              R"("score":6,"reason":")"
              "\u201c"
              "Coastline"
              "\u201d"
              R"( in the name, client Wave Co"})");
}

TEST_F(InboxSuggestions, WordsWorkedOutOnceGiveTheSameAnswers) {
    add("Coastline", "Wave Co").units = {unit("02", "Night Drive", "02 Night Drive")};
    add("Big Bad Wolf");
    const SuggestionProjects prepared(projects);
    for (const char* file : {"coastline night drive.wav", "BBW.zip", "nothing here.pdf"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(suggest_project(fs::path("/d") / file, prepared), suggest_project(fs::path("/d") / file, projects));
    }
}

}  // namespace
}  // namespace tolvane
