// Proposals for the loose sessions of an index built from trees on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/organize/candidates.h"
#include "core/organize/client_guess.h"
#include "tests/core/organize_test_support.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Action = OrganizeAction;

// Every test gets a fresh library on disk with its own index. The order matters: write the files,
// call lib.scan(), then plan. The planner is handed the database, and the scan is what puts the
// sessions there, so a file written after the scan has no session row until the next one.
class OrganizeCandidates : public ::testing::Test {
protected:
    testing::OrganizeLibrary lib{"organize-candidates"};

    // The defaults set no limits: nullopt takes in every root and an empty daws list lets every
    // DAW through.
    std::vector<OrganizeCandidate> plan(const std::optional<std::string>& under = std::nullopt,
                                        const std::vector<std::string>& daws = {}) {
        return plan_organize(lib.db, under, daws);
    }
    // Matches the folder exactly, not as a prefix, so candidates from subfolders stay out. A loose
    // candidate carries its containing folder as path, which is why one folder can give several
    // results.
    std::vector<OrganizeCandidate> in_folder(const fs::path& folder) {
        std::vector<OrganizeCandidate> out;
        for (auto& c : plan()) {
            if (c.path == folder.string()) out.push_back(std::move(c));
        }
        return out;
    }
    // File names with their extension, in the candidate's own order, so comparing the result
    // checks the sorting as well as the content.
    static std::vector<std::string> session_names(const OrganizeCandidate& c) {
        std::vector<std::string> names;
        for (const auto& s : c.sessions) names.push_back(s.name);
        return names;
    }
    // The file clock may count from another epoch than the system clock, so Unix seconds go
    // through from_sys instead of being used directly. Call this before lib.scan() for the index
    // to pick up the time.
    void set_modified(const fs::path& file, std::int64_t secs) {
        fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                      std::chrono::system_clock::time_point(std::chrono::seconds(secs))));
    }
};

// The two file names differ only in case and version number, so they count as one song and the
// candidate takes its name from the folder.
TEST_F(OrganizeCandidates, VersionsOfOneSongInTheirOwnFolderBecomeOneFolderCandidate) {
    lib.reaper("Index/Beats/Night Drive/night drive_v1.rpp");
    lib.reaper("Index/Beats/Night Drive/Night Drive_v3.rpp");
    lib.scan();
    const auto candidates = plan();
    ASSERT_EQ(candidates.size(), 1u);
    const auto& c = candidates[0];
    EXPECT_EQ(c.kind, "folder");
    EXPECT_EQ(c.daw, "reaper");
    EXPECT_EQ(c.path, (lib.index_root / "Beats/Night Drive").string());
    EXPECT_EQ(c.id, candidate_id(c.path));
    EXPECT_EQ(c.name, "Night Drive");
    // The extra parentheses are needed: without them the preprocessor would split the braced list
    // at its commas into separate macro arguments.
    EXPECT_EQ(c.actions, (std::vector{Action::Adopt, Action::Move, Action::Leave, Action::Ignore}));
    EXPECT_EQ(c.recommended, Action::Adopt);
    EXPECT_EQ(c.note, "Becomes a project where it is. You can also move the whole folder into your library.");
    EXPECT_EQ(c.root, lib.index_root.string());
    EXPECT_EQ(c.root_kind, "index");
    EXPECT_EQ(c.sessions.size(), 2u);

    // The expected keys are not in alphabetical order, so this pins the order in which the fields
    // are written as well as their names.
    Json json = c;
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "daw", "path", "name", "client", "sessions", "latest",
                                              "root", "rootKind", "actions", "recommended", "note"}));
    EXPECT_EQ(json["actions"], (Json{"adopt", "move", "leave", "ignore"}));
}

// "alpha" and "beta" have no common beginning and give two loose candidates, while "demo alpha"
// and "demo beta" share "demo" and stay together as one folder.
TEST_F(OrganizeCandidates, SongsThatShareNoStartAreProposedOneByOne) {
    lib.reaper("Index/Demos/alpha.rpp");
    lib.reaper("Index/Demos/beta.rpp");
    lib.reaper("Index/Sketches/demo alpha.rpp");
    lib.reaper("Index/Sketches/demo beta.rpp");
    lib.scan();
    const auto demos = in_folder(lib.index_root / "Demos");
    ASSERT_EQ(demos.size(), 2u);
    for (const auto& c : demos) {
        EXPECT_EQ(c.kind, "loose");
        EXPECT_EQ(c.recommended, Action::Extract);
        EXPECT_EQ(c.actions, (std::vector{Action::Extract, Action::Copy, Action::Leave, Action::Ignore}));
        // A loose id hashes the folder path, "::" and the song's base name. The path alone would
        // give both songs in Demos the same id.
        EXPECT_EQ(c.id, candidate_id(c.path + "::" + c.sessions[0].base_name));
    }
    const auto sketches = in_folder(lib.index_root / "Sketches");
    ASSERT_EQ(sketches.size(), 1u);
    EXPECT_EQ(sketches[0].kind, "folder");
    EXPECT_EQ(session_names(sketches[0]), (std::vector<std::string>{"demo alpha.rpp", "demo beta.rpp"}));
}

// Both folders hold the same two file names, so the Audio Files folder is the only thing that can
// make their results differ.
TEST_F(OrganizeCandidates, AProToolsFolderNeedsItsMarkerFolderToHoldSeveralSongs) {
    lib.file("Index/Tracking/Verse.ptx", "pt");
    lib.file("Index/Tracking/Chorus.ptx", "pt");
    lib.file("Index/Marked/Verse.ptx", "pt");
    lib.file("Index/Marked/Chorus.ptx", "pt");
    // make_dir starts at the temporary folder, so the path needs "disk/" in front; lib.file adds
    // that part itself.
    lib.dir.make_dir("disk/Index/Marked/Audio Files");
    lib.scan();
    const auto marked = in_folder(lib.index_root / "Marked");
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(marked[0].kind, "folder");
    const auto tracking = in_folder(lib.index_root / "Tracking");
    ASSERT_EQ(tracking.size(), 2u);
    for (const auto& c : tracking) {
        EXPECT_EQ(c.actions, (std::vector{Action::Copy, Action::Leave, Action::Ignore}));
        EXPECT_EQ(c.recommended, Action::Leave);
        EXPECT_EQ(c.note,
                  "Tolvane can't check Pro Tools media paths yet. Copying into a project leaves the original working.");
    }
}

// Each folder fails for its own reason: a generic name (MUSIC, New Folder), being the root itself,
// sessions of two DAWs side by side, or a .tolvane folder already inside.
TEST_F(OrganizeCandidates, FoldersThatAreNoPieceOfWorkGiveLooseCandidates) {
    lib.reaper("Index/Stuff/MUSIC/one.rpp");
    lib.reaper("Index/Stuff/New Folder/two.rpp");
    lib.reaper("Index/loose at the root.rpp");
    lib.reaper("Index/Mixed/song.rpp");
    lib.file("Index/Mixed/song.als", "x");
    lib.reaper("Index/Marked Project/song.rpp");
    lib.dir.make_dir("disk/Index/Marked Project/.tolvane");
    lib.scan();
    for (const auto& c : plan()) EXPECT_EQ(c.kind, "loose") << c.path;
    // Both files are called "song", but each DAW gets its own candidate.
    EXPECT_EQ(in_folder(lib.index_root / "Mixed").size(), 2u);
    EXPECT_EQ(in_folder(lib.index_root).size(), 1u);
    EXPECT_EQ(in_folder(lib.index_root / "Marked Project").size(), 1u);
}

// The start is three candidates: the Night Drive folder, alpha and beta. A folder is ignored by
// its path, a loose song by its folder and base name together, so hiding alpha leaves beta
// visible.
TEST_F(OrganizeCandidates, IgnoredKeysHideTheirFolderOrTheirSongOnly) {
    lib.reaper("Index/Night Drive/night drive_v1.rpp");
    lib.reaper("Index/Demos/alpha.rpp");
    lib.reaper("Index/Demos/beta.rpp");
    lib.scan();
    ASSERT_EQ(plan().size(), 3u);
    ignore_candidate_key(lib.db, (lib.index_root / "Night Drive").string());
    // The file is alpha.rpp, so the upper-case name checks that the key ignores case. Ignoring the
    // same key a second time must be harmless.
    ignore_candidate_key(lib.db, loose_candidate_key((lib.index_root / "Demos").string(), "ALPHA"));
    ignore_candidate_key(lib.db, loose_candidate_key((lib.index_root / "Demos").string(), "ALPHA"));
    const auto left = plan();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].sessions[0].name, "beta.rpp");
    unignore_candidate_key(lib.db, (lib.index_root / "Night Drive").string());
    // Removing a key that was never stored changes nothing. Night Drive is back and alpha stays
    // hidden, which leaves two.
    unignore_candidate_key(lib.db, "never ignored");
    EXPECT_EQ(plan().size(), 2u);
}

TEST_F(OrganizeCandidates, AFolderInTheLibrarySaysNothingMovesButStillOffersTheMove) {
    lib.reaper("Library/Acme/Night Drive/night drive.rpp");
    lib.scan();
    const auto candidates = plan();
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].note, "Already in your library: becomes a project where it is. Nothing moves.");
    EXPECT_TRUE(candidates[0].offers(Action::Move));
    EXPECT_EQ(candidates[0].client, "Acme");
    EXPECT_EQ(candidates[0].root_kind, "library");
}

// "Musical" begins with the same letters as "Music" but is a different folder, so b.rpp must not
// be counted. Only a.rpp and c.als lie below Music, with or without trailing separators; without a
// limit the summary finds all three.
TEST_F(OrganizeCandidates, UnderIsAFolderPrefixWithOrWithoutItsSeparatorAndTheCountsAgree) {
    lib.reaper("Index/Music/Demos/a.rpp");
    lib.reaper("Index/Musical/b.rpp");
    lib.file("Index/Music/Demos/c.als", "x");
    lib.scan();
    const std::string music = (lib.index_root / "Music").string();
    for (const auto& under : {music, music + "/", music + "//"}) {
        const auto candidates = plan(under);
        ASSERT_EQ(candidates.size(), 2u) << under;
        for (const auto& c : candidates) EXPECT_EQ(c.path, music + "/Demos");
        const auto summary = organize_summary(lib.db, under, {});
        EXPECT_EQ(summary.loose, 2u) << under;
        EXPECT_EQ(summary.organized, 0u);
    }
    const auto reaper_only = plan(music, {"reaper"});
    ASSERT_EQ(reaper_only.size(), 1u);
    EXPECT_EQ(reaper_only[0].daw, "reaper");
    EXPECT_EQ(organize_summary(lib.db, music, {"reaper"}).loose, 1u);
    EXPECT_EQ(organize_summary(lib.db, std::nullopt, {}).loose, 3u);
}

// project.json makes Album a project, and one.rpp counts as organized although it sits two folders
// further down. loose.rpp lies beside Album, outside the project.
TEST_F(OrganizeCandidates, TheSummaryCountsSessionsInProjectsApart) {
    lib.reaper("Library/Acme/Album/Sessions/01 One/one.rpp");
    lib.dir.write_file(
        "disk/Library/Acme/Album/.tolvane/project.json",
        project_meta_pretty(testing::sample_project_meta("5f0c8a52-8d3b-4b8e-9a57-0c1f7e2d9b11", "Album")));
    lib.reaper("Library/Acme/loose.rpp");
    lib.scan();
    const auto summary = organize_summary(lib.db, lib.library.string(), {});
    EXPECT_EQ(summary.organized, 1u);
    EXPECT_EQ(summary.loose, 1u);
}

// B is written before A with the same time, so the expected A, B order cannot come from the order
// of creation. C is later than both and goes first.
TEST_F(OrganizeCandidates, NewestFirstAndEqualTimesKeepTheFolderOrder) {
    set_modified(lib.reaper("Index/B Folder/b.rpp"), 1'700'000'000);
    set_modified(lib.reaper("Index/A Folder/a.rpp"), 1'700'000'000);
    set_modified(lib.reaper("Index/C Folder/c.rpp"), 1'800'000'000);
    lib.scan();
    std::vector<std::string> order;
    for (const auto& c : plan()) order.push_back(c.name);
    EXPECT_EQ(order, (std::vector<std::string>{"C Folder", "A Folder", "B Folder"}));
}

// Versions compare as numbers: v10 precedes v2, although as text "10" sorts before "2" only by its
// first digit and the file without a version, written last, still ends the list.
TEST_F(OrganizeCandidates, LooseVersionsAreListedNewestFirstAndABundleMayMove) {
    lib.reaper("Index/Music/Song_v2.rpp");
    lib.reaper("Index/Music/Song_v10.rpp");
    lib.reaper("Index/Music/Song.rpp");
    testing::LibraryBuilder(lib.disk).logic_bundle("Index/Music/Beat.logicx");
    lib.scan();
    const auto candidates = in_folder(lib.index_root / "Music");
    ASSERT_EQ(candidates.size(), 2u);
    // Found by DAW because the order of the two candidates depends on file times, which this test
    // does not set.
    const auto song =
        std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.daw == "reaper"; });
    EXPECT_EQ(session_names(*song), (std::vector<std::string>{"Song_v10.rpp", "Song_v2.rpp", "Song.rpp"}));
    EXPECT_EQ(song->name, "Song");
    const auto beat =
        std::find_if(candidates.begin(), candidates.end(), [](const auto& c) { return c.daw == "logic"; });
    EXPECT_EQ(beat->actions, (std::vector{Action::Move, Action::Copy, Action::Leave, Action::Ignore}));
    EXPECT_EQ(beat->note, "Logic Pro keeps everything inside the project, so it can move into your library safely.");
}

// Fixed results for one loose key and one folder key. An id depends on nothing but its key, so any
// change to the hashing shows up here.
TEST(CandidateId, IsSipHashOfTheKeyAndATerminator) {
    EXPECT_EQ(candidate_id("D:\\Music\\Demos::night drive"), "d606a30b2ab52945");
    EXPECT_EQ(candidate_id("/lib/Beats/Night Drive"), "bdbc4c0fa735d72a");
}

// "Mix (final) -_ " loses its trailing spaces, dash, underscore and closing bracket, but the
// opening bracket stays because it is not at the end. When stripping would leave nothing, as with
// "__", the input comes back unchanged.
TEST(GuessCandidateName, DropsVersionsAndTrailingPunctuation) {
    EXPECT_EQ(guess_candidate_name("Night Drive_v3"), "Night Drive");
    EXPECT_EQ(guess_candidate_name("Mix (final) -_ "), "Mix (final");
    EXPECT_EQ(guess_candidate_name("__"), "__");
    EXPECT_EQ(guess_candidate_name(""), "");
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// use only letters, digits and underscores.
struct ClientCase {
    const char* name;
    const char* folder;
    std::optional<CandidateRoot> root;
    // True when the folder is the song itself, so the search for a client starts at its parent.
    // False for a loose session, where the folder holding it may be the client: "/Projects
    // 2024/Song" gives "" when true and "Song" when false.
    bool folder_candidate;
    // Empty when no folder on the way up qualifies.
    const char* client;
};

class GuessClient : public ::testing::TestWithParam<ClientCase> {};

// The home folder is passed in, so the result does not depend on the machine running the test.
TEST_P(GuessClient, FromThePath) {
    const auto& p = GetParam();
    EXPECT_EQ(guess_client(p.folder, p.root, p.folder_candidate, fs::path("/home/me")), p.client);
}

// The search climbs from the folder and ends at the home folder or the given root, neither of
// which can be the client. Names with a year or only digits are passed over: "/media/2023/Beats
// 2024/Song" gives nothing, as does the one-letter folder in "/x/Song".
INSTANTIATE_TEST_SUITE_P(
    Paths, GuessClient,
    ::testing::Values(
        ClientCase{"clients_folder", "/data/Work/Clients/Acme/Song A", std::nullopt, true, "Acme"},
        ClientCase{"library_layout", "/data/Library/Acme/Song A", CandidateRoot{"/data/Library", "library"}, true,
                   "Acme"},
        ClientCase{"index_root_is_no_layout", "/data/Index/Acme/Song A", CandidateRoot{"/data/Index", "index"}, true,
                   "Acme"},
        ClientCase{"named_folder_above", "/home/me/Music/Acme Records/Song A", std::nullopt, true, "Acme Records"},
        ClientCase{"loose_in_named_folder", "/home/me/Music/Acme Records", std::nullopt, false, "Acme Records"},
        ClientCase{"year_folder_is_no_client", "/Projects 2024/Song", std::nullopt, true, ""},
        ClientCase{"loose_song_folder", "/Projects 2024/Song", std::nullopt, false, "Song"},
        ClientCase{"stops_at_home", "/home/me/Song", std::nullopt, true, ""},
        ClientCase{"stops_at_the_root", "/data/Index/Song", CandidateRoot{"/data/Index", "index"}, true, ""},
        ClientCase{"digits_and_words", "/media/2023/Beats 2024/Song", std::nullopt, true, ""},
        ClientCase{"short_names_pass", "/x/Song", std::nullopt, true, ""}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace tolvane
