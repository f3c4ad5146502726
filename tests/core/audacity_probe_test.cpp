// Audacity in the connection probe pass, against a fake Audacity serving
// real named pipes and a configuration file naming the recent project.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/connect/audacity/audacity_probe.h"
#include "tests/fixtures/file_stamps.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/fake_audacity.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeAudacity;
using testing::FakeAudacityReply;

// The exact command text the probe is expected to send. Tests count it and compare it byte for
// byte with what the fake received, so it has to change together with the probe.
constexpr std::string_view kTracks = "GetInfo: Type=Tracks Format=JSON";

TEST(AudacityTracks, CountsTheWaveTracksOfAReply) {
    // Only objects directly in the list whose kind is exactly "wave" count, so wave, label, wave
    // gives 2.
    EXPECT_EQ(count_wave_tracks(R"([{"kind":"wave"},{"kind":"label"},{"kind":"wave"}])"), 2u);
    EXPECT_EQ(count_wave_tracks(" [] \n"), 0u);
    // Still a list, so the answer is 0 and not nullopt: "Wave" differs in case, 1 is no string,
    // the third item is no object, and the last object sits one list deeper.
    EXPECT_EQ(count_wave_tracks(R"([{"kind":"Wave"},{"kind":1},"wave",[{"kind":"wave"}]])"), 0u);
    // The outermost value has to be a list; a lone object gives nullopt even though its kind
    // matches.
    EXPECT_EQ(count_wave_tracks(R"({"kind":"wave"})"), std::nullopt);
    EXPECT_EQ(count_wave_tracks("Wave tracks: 2"), std::nullopt);
}

class AudacityProbeTest : public ::testing::Test {
protected:
    testing::TempDir dir{"audacity-probe"};
    // Opened inside `dir`, so `dir` has to stay declared first: it is then built before the
    // database and removed after it.
    Database db = open_index_db(dir / "index.sqlite");
    HomeEnv home{dir / "home", std::nullopt, std::nullopt};
    // Set 100 s back, so that a stamp such as `started + 10` lies after Audacity's start and still
    // in the past.
    std::int64_t started = unix_seconds() - 100;
    // Passes read the time from here, so a test moves it by hand to cross the 3 s interval without
    // sleeping.
    SteadyTime now = std::chrono::steady_clock::now();
    std::unique_ptr<FakeAudacity> audacity;
    std::unique_ptr<AudacityProbe> probe;

    // Has to run before pass(), which uses `probe` without a check. The fake comes first because
    // the probe is given the paths of its pipes.
    void serve(FakeAudacity::Answer answer) {
        audacity = std::make_unique<FakeAudacity>(dir / "tmp", std::move(answer));
        probe = std::make_unique<AudacityProbe>(
            platform::ScriptPipePaths{audacity->commands_path(), audacity->replies_path()});
    }

    // The project Audacity saved last, recorded `age` seconds after Audacity started.
    fs::path recent(const std::string& name, std::int64_t age) {
        fs::path project = dir.write_file(name, "");
        const fs::path config =
            dir.write_file("home/.config/audacity/audacity.cfg", "[RecentFiles]\nfile1=" + project.string() + "\n");
        // Stamped after the write, which would otherwise leave the current time. A negative `age`
        // puts the list before Audacity's start.
        testing::set_modified_secs(config, started + age);
        return project;
    }

    // Each call builds a new context, so whatever carries over from pass to pass is held by
    // `probe`. With `runs` false both maps of running programs stay empty, which is how a stopped
    // Audacity looks.
    ProbeResults pass(bool runs = true) {
        ProbeContext context{db, dir / "data", home, {}, {}, now};
        if (runs) {
            context.running = {"audacity"};
            context.started = {{"audacity", started}};
        }
        ProbeResults results;
        probe->prepare(context);
        probe->probe(context, results);
        return results;
    }
};

TEST_F(AudacityProbeTest, ShowsTheRecentProjectAndTheTrackCountOverAnOpenPipe) {
    serve([](const std::string&) { return FakeAudacity::tracks({"wave", "label", "wave"}); });
    const fs::path song = recent("Song.aup3", 10);
    const ProbeResults results = pass();
    EXPECT_TRUE(results.connect_errors.empty());
    ASSERT_EQ(results.connected.size(), 1u);
    const ConnectedSession& entry = results.connected[0];
    EXPECT_EQ(entry.daw, "audacity");
    EXPECT_EQ(entry.name, "Song");
    EXPECT_EQ(entry.path, song.string());
    EXPECT_TRUE(entry.confident);
    EXPECT_EQ(entry.tracks, 2u);
    EXPECT_EQ(entry.detail, "over mod-script-pipe");
    EXPECT_EQ(entry.actions, (std::vector<std::string>{"save", "add_marker", "insert_media", "save_version"}));

    // The count is asked for again only after 3 s.
    now += 2s;
    pass();
    // 2 s after the first request is still inside the interval, so the second pass asks nothing.
    EXPECT_EQ(audacity->command_count(std::string(kTracks)), 1u);
    now += 2s;
    pass();
    // 4 s after the first request the interval is over, and one more command goes out.
    EXPECT_EQ(audacity->command_count(std::string(kTracks)), 2u);
    EXPECT_EQ(audacity->received(), std::string(kTracks) + "\n" + std::string(kTracks) + "\n");
}

TEST_F(AudacityProbeTest, AListWrittenBeforeAudacityStartedIsNoConfidentGuess) {
    serve([](const std::string&) { return FakeAudacityReply{.lines = {"not a track list"}}; });
    // The list is 6 s older than Audacity's start: the project is still named, but not as a
    // confident guess.
    recent("Old.aup3", -6);
    const ProbeResults results = pass();
    ASSERT_EQ(results.connected.size(), 1u);
    EXPECT_EQ(results.connected[0].name, "Old");
    EXPECT_FALSE(results.connected[0].confident);
    // A reply that is no track list is no failure: the pipe stays.
    EXPECT_EQ(results.connected[0].tracks, std::nullopt);
    EXPECT_TRUE(results.connect_errors.empty());
    EXPECT_NE(probe->pipe(), nullptr);
}

TEST_F(AudacityProbeTest, WithoutThePipeTheEntryHasNoActionsAndTheMessageSaysWhatToTurnOn) {
    // Nothing is created at these two paths, and recent() is not called, so both the pipe and the
    // project are unknown.
    probe = std::make_unique<AudacityProbe>(platform::ScriptPipePaths{dir / "to", dir / "from"});
    const ProbeResults results = pass();
    ASSERT_EQ(results.connected.size(), 1u);
    const ConnectedSession& entry = results.connected[0];
    EXPECT_EQ(entry.name, "");
    EXPECT_EQ(entry.path, "");
    EXPECT_FALSE(entry.confident);
    EXPECT_EQ(entry.tracks, std::nullopt);
    EXPECT_EQ(entry.detail, "");
    EXPECT_TRUE(entry.actions.empty());
    EXPECT_EQ(results.connect_errors,
              (std::map<std::string, std::string>{{"audacity", std::string(kAudacityPipeNotOpen)}}));
}

TEST_F(AudacityProbeTest, AFailedTrackRequestClosesThePipeAndTheNextPassOpensAFreshOne) {
    // Captured by reference below, so the same fake can fail in the first pass and answer in the
    // second.
    bool close = true;
    serve(
        [&](const std::string&) { return close ? FakeAudacityReply{.close = true} : FakeAudacity::tracks({"wave"}); });
    recent("Song.aup3", 10);
    ProbeResults results = pass();
    EXPECT_EQ(results.connect_errors.at("audacity"), "Audacity didn't answer in time");
    ASSERT_EQ(results.connected.size(), 1u);
    EXPECT_TRUE(results.connected[0].actions.empty());
    EXPECT_EQ(probe->pipe(), nullptr);

    close = false;
    // Only 1 s later, less than the interval between counts, yet the count is there: a freshly
    // opened pipe is asked at once.
    now += 1s;
    results = pass();
    EXPECT_TRUE(results.connect_errors.empty());
    EXPECT_EQ(results.connected[0].tracks, 1u);
    EXPECT_EQ(results.connected[0].actions.size(), 4u);
}

TEST_F(AudacityProbeTest, AudacityStoppingClosesThePipe) {
    serve([](const std::string&) { return FakeAudacity::tracks({"wave"}); });
    // Run only to open the pipe, so that there is one to close.
    pass();
    ASSERT_NE(probe->pipe(), nullptr);
    const ProbeResults results = pass(false);
    EXPECT_TRUE(results.connected.empty());
    EXPECT_TRUE(results.connect_errors.empty());
    EXPECT_EQ(probe->pipe(), nullptr);
}

}  // namespace
}  // namespace tolvane
