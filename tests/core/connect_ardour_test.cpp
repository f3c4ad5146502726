// Ardour and Mixbus: the strip-list query against a fake OSC server, the
// recent-session lookup in configuration folders, and the probe that joins
// the two.
#include "core/connect/ardour_probe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/connect/ardour_recent.h"
#include "core/index/settings.h"
#include "tests/fixtures/probe_results.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"
#include "tests/support/fake_ardour.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeArdour;
using testing::osc_bundle;
using testing::osc_end_route_list;
using testing::osc_strip;
using testing::OscValue;

// Long enough for a loaded machine; a silent server costs this much.
constexpr auto kAnswer = 2'000ms;

// Creates the parent folders as needed; binary mode keeps the line ends as given. The stream is
// closed at the end of its statement, so a time set afterwards is not overwritten by the write. A
// time of 0 leaves the file with the moment of writing.
void write_text(const fs::path& path, const std::string& text, std::int64_t modified = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    if (modified != 0) testing::set_modified(path, modified);
}

TEST(ArdourRoutes, CountsTrackStripsUntilTheEndOfTheList) {
    struct Case {
        const char* what;
        std::vector<std::string> datagrams;
        ArdourRoutes want;
    };
    // AT and MT strips count and B does not, so the first case gives 3. A rate of 1e12 does not
    // fit in 32 bits and becomes 4294967295, while 96000.9 becomes 96000. Zero, negative and text
    // rates leave the rate unknown. In the last case A and B make 2: the junk between them is
    // skipped, and the strip after the end marker comes too late.
    const Case cases[] = {
        {"two audio, one MIDI, a bus, rate as integer",
         {osc_strip("AT", "Drums"), osc_strip("AT", "Bass"), osc_strip("MT", "Keys"), osc_strip("B", "Mix bus"),
          osc_end_route_list({std::int32_t{48000}})},
         {3, 48000}},
        {"rate as 64-bit integer, in one bundle",
         {osc_bundle({osc_strip("AT", "A"), osc_end_route_list({std::int64_t{44100}})})},
         {1, 44100}},
        {"rate 0 is unknown", {osc_strip("MT", "M"), osc_end_route_list({std::int32_t{0}})}, {1, std::nullopt}},
        {"no rate", {osc_end_route_list()}, {0, std::nullopt}},
        {"rate as text", {osc_end_route_list({std::string("48000")})}, {0, std::nullopt}},
        {"negative rate", {osc_end_route_list({-1.0})}, {0, std::nullopt}},
        {"huge rate saturates", {osc_end_route_list({1e12})}, {0, 4294967295u}},
        {"fraction dropped", {osc_end_route_list({96000.9f})}, {0, 96000}},
        {"garbage ignored, count runs across datagrams",
         {osc_strip("AT", "A"), std::string("junk"), osc_strip("AT", "B"),
          osc_bundle({osc_end_route_list({std::int32_t{48000}}), osc_strip("AT", "after the end")})},
         {2, 48000}},
    };
    FakeArdour ardour;
    // One socket serves every case, so anything left over from one query would show up in the
    // count of the next.
    platform::LoopbackUdp socket(ardour.port());
    for (const auto& c : cases) {
        ardour.answer_strip_list_with(c.datagrams);
        EXPECT_EQ(list_ardour_routes(socket, kAnswer), c.want) << c.what;
    }
    // One query per case: the list is not asked for a second time, even when the answer holds junk
    // or no usable rate.
    EXPECT_EQ(ardour.count_received("/strip/list"), std::size(cases));
}

TEST(ArdourRoutes, LateAnswersAndOtherSendersAreNeverCounted) {
    FakeArdour ardour;
    platform::LoopbackUdp socket(ardour.port());
    // A late answer of an earlier query, waiting before the new one is sent.
    ardour.send_to(socket.own_port(), osc_strip("AT", "stale"));
    // Another program on this machine that tries to pass for Ardour.
    FakeArdour::send_from_elsewhere(socket.own_port(), osc_strip("AT", "spoofed"));
    ardour.answer_strip_list_with({osc_strip("AT", "real"), osc_end_route_list({std::int32_t{48000}})});
    // Three AT strips reach the socket but one counts. The stale one was already waiting before
    // the query, and the spoofed one comes from a port other than Ardour's.
    EXPECT_EQ(list_ardour_routes(socket, kAnswer), (ArdourRoutes{1, 48000}));
}

TEST(ArdourRoutes, SilenceFailsAfterTheTimeOut) {
    FakeArdour ardour;
    platform::LoopbackUdp socket(ardour.port());
    // A strip does arrive, but the end marker does not. A partial list must be an error and not a
    // count of 1. The short wait keeps the test quick, since it has to run out.
    ardour.answer_strip_list_with({osc_strip("AT", "no end")});
    EXPECT_EQ(testing::error_of([&] { list_ardour_routes(socket, 50ms); }), "Ardour didn't answer over OSC");
}

TEST(ArdourRecent, PairsNamesWithFolders) {
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(recent_session_pairs("Song\n/home/u/Song\nOld\n/home/u/Old\n"),
              (Pairs{{"Song", "/home/u/Song"}, {"Old", "/home/u/Old"}}));
    // Trailing carriage returns are cut and lines that are then empty or blank are skipped, so
    // Song pairs with the folder three lines further down. Odd has no partner left and is dropped.
    EXPECT_EQ(recent_session_pairs("Song\r\r\n\r\n  \nC:\\Music\\Song\r\nOdd"), (Pairs{{"Song", "C:\\Music\\Song"}}));
    EXPECT_EQ(recent_session_pairs(" Lead \n /x \n"), (Pairs{{" Lead ", " /x "}})) << "kept as they stand";
    // A name without a folder makes no pair.
    EXPECT_TRUE(recent_session_pairs("Single line\n").empty());
}

class ArdourRecentFolders : public ::testing::Test {
protected:
    // A session folder holding `files` (session file names), each written at its time.
    fs::path session_folder(const std::string& name, const std::vector<std::pair<std::string, std::int64_t>>& files) {
        const fs::path folder = dir / "sessions" / name;
        fs::create_directories(folder);
        for (const auto& [file, time] : files) write_text(folder / file, "<Session/>", time);
        return folder;
    }
    void recent(const fs::path& config_folder, const std::string& text, std::int64_t time) {
        write_text(config_folder / "recent", text, time);
    }
    // Searches the two folders in this order, which decides between lists of equal age. Both lie
    // in the temporary folder, so the machine's own Ardour settings play no part.
    std::optional<RecentArdourSession> lookup() const {
        return ardour_recent_session({dir / "home" / ".config", dir / "local"});
    }

    testing::TempDir dir{"ardour-recent"};
};

TEST_F(ArdourRecentFolders, TheNewestListOfBothFamiliesNamesTheSession) {
    const fs::path song = session_folder("Song", {{"Song.ardour", 1'700'000'000}});
    const fs::path older = session_folder("Older", {{"Older.ardour", 1'700'000'000}});
    recent(dir / "home" / ".config" / "ardour8", "Older\n" + older.string() + "\n", 1'700'000'100);
    recent(dir / "local" / "Mixbus10", "Song\n" + song.string() + "\n", 1'700'000'200);
    // The Mixbus list is 100 seconds newer than the Ardour one and wins. As the session file it
    // names exists, the result carries the time of the list, ...200, and not that of the file,
    // ...000.
    EXPECT_EQ(lookup(), (RecentArdourSession{"Song", song / "Song.ardour", 1'700'000'200}));

    // On equal times the folder searched later wins.
    recent(dir / "home" / ".config" / "ardour8", "Older\n" + older.string() + "\n", 1'700'000'200);
    EXPECT_EQ(lookup()->name, "Song");
}

TEST_F(ArdourRecentFolders, AMissingSessionFileFallsBackToTheNewestInItsFolder) {
    const fs::path folder = session_folder("Song", {{"Take 1.ardour", 1'700'000'010},
                                                    {"Take 2.ardour", 1'700'000'020},
                                                    {"Take 3.ARDOUR", 1'700'000'030},
                                                    {"notes.txt", 1'700'000'040}});
    // The list names Song, but the folder holds no Song.ardour. Take 3 and notes.txt are newer
    // than Take 2 but do not end in .ardour exactly as written, so Take 2 is chosen. The result
    // has that file's time, ...020, instead of the list's, ...100. The blank line and the carriage
    // returns must not disturb the pairing.
    recent(dir / "local" / "ArdourBackup", "Song\r\n\r\n" + folder.string() + "\r\n", 1'700'000'100);
    EXPECT_EQ(lookup(), (RecentArdourSession{"Song", folder / "Take 2.ardour", 1'700'000'020}));
}

TEST_F(ArdourRecentFolders, NothingFoundIsNoSession) {
    EXPECT_EQ(lookup(), std::nullopt) << "no configuration folder";
    // A plain file whose name starts like a configuration folder must be passed over and not
    // searched.
    write_text(dir / "local" / "ardour.cfg", "not a folder");
    fs::create_directories(dir / "local" / "ardour7");  // no recent file
    EXPECT_EQ(lookup(), std::nullopt);
    // The list is there but holds no complete pair. The next step overwrites it with a full pair
    // whose folder does not exist, and that must give no session either.
    recent(dir / "local" / "ardour8", "Only a name\n", 1'700'000'000);
    EXPECT_EQ(lookup(), std::nullopt);
    recent(dir / "local" / "ardour8", "Gone\n" + (dir / "nowhere").string() + "\n", 1'700'000'000);
    EXPECT_EQ(lookup(), std::nullopt);
}

class ArdourProbeTest : public ::testing::Test {
protected:
    // Sets up a session, a list that names it and a port setting that leads the probe to the fake
    // server. The members are built before this body runs, so the database is open and the server
    // already has its port.
    ArdourProbeTest() {
        const fs::path folder = dir / "sessions" / "Night Drive";
        write_text(folder / "Night Drive.ardour", "<Session/>");
        session = folder / "Night Drive.ardour";
        // The same value is given to the list and, in probe(), to Ardour's start time, so a list
        // exactly as old as the start has to count as changed since then.
        recent_time = testing::system_unix_seconds() - 2;
        write_text(dir / "home" / ".config" / "ardour8" / "recent", "Night Drive\n" + folder.string() + "\n",
                   recent_time);
        put_setting(db, kSettingArdourOscPort, std::to_string(ardour.port()));
    }

    ProbeResults probe(std::vector<std::string> running = {"ardour"}, SteadyTime at = SteadyTime{}) {
        ProbeContext context{
            db, dir / "data", HomeEnv{dir / "home", {}, {}}, std::move(running), {{"ardour", recent_time}}, at};
        ProbeResults results;
        probe_.probe(context, results);
        return results;
    }

    testing::TempDir dir{"ardour-probe"};
    Database db = open_index_db(dir / "index.sqlite");
    FakeArdour ardour;
    // The first value is the wait for an answer, the second how long an outcome is reused before
    // Ardour is asked again. The same probe serves all calls of probe() in a test, so its socket
    // and its last outcome carry over.
    ArdourProbe probe_{ArdourTimings{kAnswer, 4'000ms}};
    fs::path session;
    std::int64_t recent_time = 0;
};

TEST_F(ArdourProbeTest, LinksTheRecentSessionWithWhatOscReports) {
    ardour.answer_strip_list_with(
        {osc_strip("AT", "Kick"), osc_strip("MT", "Pad"), osc_end_route_list({std::int32_t{48000}})});
    const ProbeResults results = probe();
    ASSERT_EQ(results.connected.size(), 1u);
    const ConnectedSession& entry = results.connected[0];
    EXPECT_EQ(entry.daw, "ardour");
    EXPECT_EQ(entry.path, session.string());
    EXPECT_EQ(entry.name, "Night Drive");
    EXPECT_TRUE(entry.confident) << "the list changed since Ardour started";
    EXPECT_EQ(entry.tracks, 2u);
    EXPECT_EQ(entry.sample_rate, 48000u);
    EXPECT_EQ(entry.detail, "over OSC");
    EXPECT_EQ(entry.actions, (std::vector<std::string>{"save", "add_marker"}));
    EXPECT_TRUE(results.connect_errors.empty());

    // The live actions send on the same link.
    probe_.send("/save_state");
    // The datagram arrives on its own time, so the check waits for it instead of looking once.
    EXPECT_TRUE(ardour.wait_for_received("/save_state", 1));
}

TEST_F(ArdourProbeTest, SilenceAsksToTurnOscOnAndIsNotAskedAgainForAWhile) {
    // Its own probe with a 50 ms wait, because the silent first query has to run out. The context
    // below gives no start time for Ardour, so the session is still found from the list but
    // without confidence.
    ArdourProbe quick{ArdourTimings{50ms, 4'000ms}};
    ProbeContext context{db, dir / "data", HomeEnv{dir / "home", {}, {}}, {"ardour"}, {}, SteadyTime{}};
    ProbeResults first;
    quick.probe(context, first);
    ASSERT_EQ(first.connected.size(), 1u);
    EXPECT_EQ(first.connected[0].path, session.string());
    EXPECT_FALSE(first.connected[0].confident) << "no start time known";
    EXPECT_EQ(first.connected[0].tracks, std::nullopt);
    EXPECT_EQ(first.connected[0].detail, "");
    EXPECT_TRUE(first.connected[0].actions.empty());
    EXPECT_EQ(first.connect_errors, (std::map<std::string, std::string>{{"ardour", std::string(kArdourOscHint)}}));

    // From here on the server would answer. The pass at 3,999 ms must still repeat the failed
    // outcome without a new query, and the one at 4,001 ms must ask again and lose the hint.
    ardour.answer_strip_list_with({osc_end_route_list()});
    context.now = SteadyTime{} + 3'999ms;
    ProbeResults cached;
    quick.probe(context, cached);
    EXPECT_EQ(testing::results_json(cached), testing::results_json(first));
    EXPECT_EQ(ardour.count_received("/strip/list"), 1u);

    context.now = SteadyTime{} + 4'001ms;
    ProbeResults asked;
    quick.probe(context, asked);
    EXPECT_TRUE(asked.connect_errors.empty());
    EXPECT_EQ(ardour.count_received("/strip/list"), 2u);
}

TEST_F(ArdourProbeTest, APortChangeOrArdourQuittingClosesTheSocket) {
    ardour.answer_strip_list_with({osc_end_route_list()});
    // Opens the link to the first server, which reports no tracks. The count of 1 further down can
    // therefore come only from the second server.
    probe();
    FakeArdour moved;
    moved.answer_strip_list_with({osc_strip("AT", "A"), osc_end_route_list()});
    put_setting(db, kSettingArdourOscPort, std::to_string(moved.port()));
    const ProbeResults after = probe({"ardour"}, SteadyTime{} + 5s);
    EXPECT_EQ(after.connected.at(0).tracks, 1u);
    EXPECT_EQ(moved.count_received("/strip/list"), 1u);

    // Only another program is running now, so the probe must report nothing and close its socket;
    // sending then fails with a message instead of going out to a program that has quit.
    EXPECT_TRUE(probe({"reaper"}, SteadyTime{} + 6s).connected.empty());
    EXPECT_EQ(testing::error_of([&] { probe_.send("/add_marker"); }), "Ardour isn't connected over OSC");
    // The cached outcome went with it: the next pass asks again at once.
    probe({"ardour"}, SteadyTime{} + 7s);
    // The last query was at 5 s and this pass is at 7 s, well inside the 4 s of reuse. A second
    // query shows that the remembered outcome was dropped when Ardour quit.
    EXPECT_EQ(moved.count_received("/strip/list"), 2u);
}

}  // namespace
}  // namespace tolvane
