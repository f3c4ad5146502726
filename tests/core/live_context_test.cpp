// The live context: which session the user works on, found how, with which
// project, unit, capabilities and notes.
#include "core/live/live_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/clock.h"
#include "base/json.h"
#include "core/browse/notes.h"
#include "core/model/daw.h"
#include "tests/core/browse_test_support.h"
#include "tests/fixtures/library_builder.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// `index` must come before `library`, whose root lies inside the folder that `index` owns.
class LiveContextTest : public ::testing::Test {
protected:
    testing::BrowseIndex index{"live-context"};
    testing::LibraryBuilder library{index.dir / "library"};

    // An indexed session file on disk, modified at `modified`.
    std::string indexed(const std::string& relative, const std::string& daw, std::int64_t modified) {
        // The file is really created, but `modified` goes only into the index row. A test that
        // depends on the time on disk has to set it itself.
        const fs::path path = library.session(relative);
        index.add(testing::browse_row(path, daw, modified));
        return path.string();
    }

    LiveContext context(const LiveState& live) { return build_live_context(live, index.db); }
};

// A bridge report with an open, unsaved-changes project. An empty `path` stands for a project that
// has not been saved to a file yet.
BridgeStatus reaper_reporting(const std::string& path) {
    BridgeStatus status;
    status.bridge = "1";
    // The optional project has to be filled before the lines below write through it.
    status.project = ReaperProject{};
    status.project->name = "Mix";
    status.project->path = path;
    status.project->dirty = true;
    return status;
}

// `confident` says whether the link is sure of its path, and `actions` lists what it can carry
// out; both affect the capabilities of the resulting session.
ConnectedSession link(std::string daw, std::string path, bool confident, std::vector<std::string> actions = {}) {
    ConnectedSession s;
    s.daw = std::move(daw);
    s.name = "Linked";
    s.path = std::move(path);
    s.confident = confident;
    s.actions = std::move(actions);
    return s;
}

// Reads the expected keys from the catalogue itself, so that a new capability there does not need
// a second list here.
std::vector<std::string> catalogue_keys(DawKind kind) {
    std::vector<std::string> keys;
    for (const auto& c : daw_info(kind).capabilities) keys.emplace_back(c.key);
    return keys;
}

// With no live source and an empty index there is nothing even to guess from. The JSON still
// carries each key, as null or an empty list.
TEST_F(LiveContextTest, NothingKnownGivesNoActiveSession) {
    const LiveContext c = context(LiveState{});
    EXPECT_FALSE(c.active);
    EXPECT_TRUE(c.notes.empty());
    EXPECT_EQ(json_compact(Json(c)),
              R"({"reaper":null,"protools":null,"connected":[],"running":[],"active":null,"notes":[]})");
}

// Whichever came to the front last decides. REAPER at 2000 against the window at 1000 gives the
// bridge's session; the reverse gives the file selected in the window, which is not confident
// because a selection does not prove that the file is open. Equal times go to the DAW.
TEST_F(LiveContextTest, FrontDawAgainstTheApplicationsWindow) {
    const std::string mix = indexed("Album/Mix.rpp", "reaper", 100);
    const std::string selected = indexed("Album/Selected.als", "ableton", 50);
    struct Case {
        const char* what;
        std::int64_t front_daw_at;
        std::int64_t tolvane_front_at;
        std::string source;
        std::string path;
        bool confident;
    };
    const Case cases[] = {
        {"REAPER came to the front last", 2000, 1000, "reaper-bridge", mix, true},
        {"the main window came to the front after REAPER", 1000, 2000, "tolvane-app", selected, false},
        {"the same moment: the front DAW wins", 1500, 1500, "reaper-bridge", mix, true},
    };
    for (const auto& c : cases) {
        LiveState live;
        live.reaper = reaper_reporting(mix);
        live.running = {"reaper"};
        live.front_daw = "reaper";
        live.front_daw_at = c.front_daw_at;
        live.tolvane_front_at = c.tolvane_front_at;
        // The selected file belongs to another DAW than the running one, so the two possible
        // answers cannot be confused.
        live.ui_focus = UiFocus{std::nullopt, selected};
        const LiveContext ctx = context(live);
        ASSERT_TRUE(ctx.active) << c.what;
        EXPECT_EQ(ctx.active->source, c.source) << c.what;
        EXPECT_EQ(ctx.active->path, c.path) << c.what;
        EXPECT_EQ(ctx.active->confident, c.confident) << c.what;
    }
}

// The fields come from different sources: the time 1234 from the index row, the version 3 from
// "_v003" in the file name, and the capabilities from REAPER's catalogue entry.
TEST_F(LiveContextTest, BridgeSessionCarriesItsCatalogueCapabilitiesAndIndexTime) {
    const std::string mix = indexed("Album/Mix_v003.rpp", "reaper", 1234);
    LiveState live;
    live.reaper = reaper_reporting(mix);
    const LiveContext c = context(live);
    ASSERT_TRUE(c.active);
    EXPECT_EQ(c.active->source, "reaper-bridge");
    EXPECT_EQ(c.active->daw, "reaper");
    // The file name from the path, not the name "Mix" that the bridge reports.
    EXPECT_EQ(c.active->name, "Mix_v003.rpp");
    EXPECT_EQ(c.active->version, 3u);
    EXPECT_EQ(c.active->modified, 1234);
    EXPECT_EQ(c.active->capabilities, catalogue_keys(DawKind::Reaper));
    EXPECT_TRUE(c.reaper && c.reaper->project->dirty);
}

// Both are worked out from where the session lies: the project from the folder above it, and the
// unit from "02 Wave" under Sessions, which matches unit "02" in the project's metadata and brings
// its stage along.
TEST_F(LiveContextTest, ProjectAndUnitOfTheSession) {
    ProjectMeta meta = testing::browse_meta("p-1", "Low Tide", "Harbour");
    meta.units = {testing::browse_unit("01", "Intro", "Writing"), testing::browse_unit("02", "Wave", "Mixing")};
    const fs::path project = library.project("Low Tide", meta);
    const std::string session = indexed("Low Tide/Sessions/02 Wave/Wave.rpp", "reaper", 10);
    LiveState live;
    live.reaper = reaper_reporting(session);
    const Json active = Json(context(live))["active"];
    EXPECT_EQ(json_compact(active["project"]), R"({"id":"p-1","name":"Low Tide","client":"Harbour","path":")" +
                                                   project.string() + R"(","unitLabel":"Track"})");
    EXPECT_EQ(json_compact(active["unit"]), R"({"number":"02","name":"Wave","stage":"Mixing","folder":"02 Wave"})");
}

// With an empty path the bridge cannot say which file is open, so the process start and the index
// times have to. Start is 1000 and five seconds are allowed, so the limit is 995: a file saved at
// 900 is a guess, one saved at 996 counts as the running session.
TEST_F(LiveContextTest, UnsavedReaperProjectCountsThroughItsProcessAndTheIndex) {
    const std::string saved = indexed("Album/Older.rpp", "reaper", 900);
    LiveState live;
    live.reaper = reaper_reporting("");
    live.running = {"reaper"};
    live.started = {{"reaper", 1000}};
    live.front_daw = "reaper";
    live.front_daw_at = 5;
    // Saved before REAPER started: only a guess.
    auto c = context(live);
    ASSERT_TRUE(c.active);
    EXPECT_EQ(c.active->source, "guess");
    EXPECT_FALSE(c.active->confident);
    // A mere guess must offer no live actions, as they could land in a different session from the
    // one shown.
    EXPECT_TRUE(std::none_of(c.active->capabilities.begin(), c.active->capabilities.end(),
                             [](const std::string& k) { return k.starts_with("live."); }));
    // Saved since (within the five seconds before the start): what it runs.
    const std::string recent = indexed("Album/Recent.rpp", "reaper", 996);
    // Built again because the context reads the index when it is made and does not follow later
    // changes.
    c = context(live);
    EXPECT_EQ(c.active->source, "running");
    EXPECT_EQ(c.active->path, recent);
    EXPECT_TRUE(c.active->confident);
    EXPECT_NE(c.active->path, saved);
}

// Two rules are tested. An unsure link yields to an indexed set saved since the DAW started, even
// one older than the linked file. A sure link yields only to a set that is newer than its file and
// in the same folder.
TEST_F(LiveContextTest, LinkedSessionAgainstTheIndex) {
    // The linked file's own time on disk.
    constexpr std::int64_t kLinked = 1'700'000'000;
    struct Case {
        const char* what;
        bool confident;
        std::string indexed_relative;
        std::int64_t indexed_time;
        bool index_wins;
    };
    const Case cases[] = {
        {"a guess gives way to a set saved since Live started", false, "Sets/Newer.als", kLinked - 100, true},
        {"a sure link keeps its file over an older set beside it", true, "Sets/Older.als", kLinked - 1, false},
        {"a sure link gives way to a newer set beside it", true, "Sets/Newest.als", kLinked + 60, true},
        {"a set in another folder never wins over a sure link", true, "Other/Elsewhere.als", kLinked + 60, false},
    };
    for (const auto& c : cases) {
        // Each case has its own index and files, so that a set from an earlier case cannot win in
        // a later one.
        testing::BrowseIndex own{"live-link"};
        testing::LibraryBuilder files{own.dir / "lib"};
        const fs::path linked = files.session("Sets/Linked.als");
        // The linked file is not in the index, so its time on disk is what the indexed set is
        // compared with and has to be set exactly.
        fs::last_write_time(linked,
                            std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kLinked))));
        const fs::path other = files.session(c.indexed_relative);
        own.add(testing::browse_row(other, "ableton", c.indexed_time));
        LiveState live;
        live.running = {"ableton"};
        // Start lies 200 seconds before the linked file's time, so the set at `kLinked - 100` in
        // the first case falls after it and counts as saved since.
        live.started = {{"ableton", kLinked - 200}};
        live.connected = {link("ableton", linked.string(), c.confident)};
        const LiveContext ctx = build_live_context(live, own.db);
        ASSERT_TRUE(ctx.active) << c.what;
        EXPECT_EQ(ctx.active->source, "connected") << c.what;
        EXPECT_EQ(ctx.active->path, c.index_wins ? other.string() : linked.string()) << c.what;
        // This holds for the unsure link as well: a set saved since the start replaces the guess
        // and makes the result confident.
        EXPECT_TRUE(ctx.active->confident) << c.what;
    }
}

// The linked file exists but is not indexed, so the link alone describes the session, and its lack
// of certainty carries over to the result.
TEST_F(LiveContextTest, LinkWithoutAnIndexedSession) {
    const std::string drp = library.session("Film/Reel 1 export.drp").string();
    LiveState live;
    live.running = {"resolve"};
    ConnectedSession resolve = link("resolve", drp, false, {"save", "save_version", "add_marker"});
    resolve.name = "Reel 1";
    live.connected = {resolve};
    const LiveContext c = context(live);
    ASSERT_TRUE(c.active);
    EXPECT_EQ(c.active->source, "connected");
    EXPECT_EQ(c.active->name, "Reel 1") << "Resolve's own project name";
    EXPECT_FALSE(c.active->confident);
    // The `live.` keys follow from the link's actions: "save" gives `live.save` and "add_marker"
    // gives `live.marker`. "save_version" is left out, because a new version depends on knowing
    // the right file.
    EXPECT_EQ(c.active->capabilities, (std::vector<std::string>{"base.index", "base.open", "base.watch", "read.media",
                                                                "live.status", "live.save", "live.marker"}))
        << "no new version from an unsure link";
}

// The playing session wins although it comes second in the list and its link is unsure, while the
// idle one is sure.
TEST_F(LiveContextTest, LinkCandidatesPlayingFirst) {
    const std::string idle = library.session("A/Idle.ardour").string();
    const std::string playing = library.session("B/Playing.aup3").string();
    LiveState live;
    ConnectedSession a = link("ardour", idle, true);
    ConnectedSession b = link("audacity", playing, false);
    b.playing = true;
    live.connected = {a, b};
    EXPECT_EQ(context(live).active->path, playing);
}

// The two files count as versions of one session despite "Song" and "song". At most five notes are
// returned, newest first: the three on v002, then the two latest of the five on v001.
TEST_F(LiveContextTest, NotesOfTheSessionAndItsVersions) {
    const std::string first = indexed("Album/Song_v001.rpp", "reaper", 100);
    const std::string second = indexed("Album/song_v002.rpp", "reaper", 200);
    indexed("Album/Other_v001.rpp", "reaper", 300);
    std::int64_t seconds = 1'700'000'000;
    auto note = [&](const std::string& path, const std::string& body) {
        // Sets the clock one second later for each note, so that their order is certain and does
        // not depend on how fast the test runs.
        ScopedClockOverride at(SystemTime{} + std::chrono::seconds(seconds++));
        insert_note(index.db, path, body, std::nullopt);
    };
    for (int i = 1; i <= 5; ++i) note(first, "first " + std::to_string(i));
    for (int i = 1; i <= 3; ++i) note(second, "second " + std::to_string(i));
    // This is the newest note of all, so if it were matched by folder alone it would head the
    // list.
    note(library.root().string() + "/Album/Other_v001.rpp", "not a version of Song");

    LiveState live;
    live.reaper = reaper_reporting(second);
    const LiveContext c = context(live);
    std::vector<std::string> bodies;
    for (const auto& n : c.notes) bodies.push_back(n.body);
    EXPECT_EQ(bodies, (std::vector<std::string>{"second 3", "second 2", "second 1", "first 5", "first 4"}));
}

// With no DAW running, linked or in front, the index's latest modification time decides, 20 over
// 10, whichever DAW the file belongs to.
TEST_F(LiveContextTest, RecentSessionWhenNothingRuns) {
    indexed("Old.rpp", "reaper", 10);
    const std::string newest = indexed("New.als", "ableton", 20);
    const LiveContext c = context(LiveState{});
    ASSERT_TRUE(c.active);
    EXPECT_EQ(c.active->source, "recent");
    EXPECT_EQ(c.active->path, newest);
}

}  // namespace
}  // namespace tolvane
