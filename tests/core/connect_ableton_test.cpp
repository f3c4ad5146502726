// Ableton Live: the status file the script writes, the script itself under
// python3 in a stub of Live's host (installed by our installer and spoken to
// through the file bridge), and the probe that guesses the open Live Set
// among the indexed ones.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "base/json.h"
#include "core/connect/ableton_probe.h"
#include "core/connect/ableton_script.h"
#include "core/connect/ableton_status.h"
#include "core/connect/bridge/bridge_call.h"
#include "core/connect/connection_settings.h"
#include "core/index/sessions.h"
#include "core/index/settings.h"
#include "tests/fixtures/binary_sessions.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/probe_results.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"
#include "tests/support/fake_live.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeLive;
using testing::FakeLiveSong;

// Upper bound for each wait on the fake Live in this file. The polling loops stop as soon as the
// awaited file can be read, so a passing run seldom comes near it.
constexpr auto kAnswerWait = 20s;
constexpr std::string_view kNoAnswer = "Live did not answer";

TEST(AbletonStatusText, RequiredKeysDefaultsAndRefusals) {
    // Only bridge and time are given. The other fields must fall back to an empty string, no
    // tempo, false flags and empty lists.
    const auto minimal = decode_ableton_status(R"({"bridge":"1","time":1700000000})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(*minimal, (AbletonStatus{"1", 1'700'000'000, "", std::nullopt, false, false, {}, {}, false, false}));

    // The blanks around the object are part of the raw text and must be tolerated. It also carries
    // songTime and returns, which are not checked afterwards but must not make decoding fail.
    const auto full = decode_ableton_status(
        R"( {"bridge":"1","time":5,"live":"12.1.5","tempo":120,"playing":true,"recording":false,"songTime":3.5,)"
        R"("tracks":["Drums","Bass"],"returns":2,"locators":[{"name":"Verse","time":16}],"canImport":true} )");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->tempo, 120.0);
    EXPECT_EQ(full->tracks, (std::vector<std::string>{"Drums", "Bass"}));
    EXPECT_EQ(full->locators, (std::vector<Locator>{{"Verse", 16.0}}));
    EXPECT_TRUE(full->can_import);

    // One broken rule per text, in this order: no bridge, no time, a fractional time, a null track
    // name, a locator without a name, a repeated key, text after the object, a string for a flag,
    // and an array at the top. A decoder that skips bad entries instead of refusing the whole text
    // fails here.
    const char* refused[] = {
        R"({"time":1})",
        R"({"bridge":"1"})",
        R"({"bridge":"1","time":1.5})",
        R"({"bridge":"1","time":1,"tracks":["a",null]})",
        R"({"bridge":"1","time":1,"locators":[{"time":1}]})",
        R"({"bridge":"1","time":1,"tracks":[],"tracks":[]})",
        R"({"bridge":"1","time":1} trailing)",
        R"({"bridge":"1","time":1,"playing":"yes"})",
        R"(["bridge"])",
    };
    for (const char* text : refused) EXPECT_EQ(decode_ableton_status(text), std::nullopt) << text;
}

TEST(AbletonStatusFile, CountsOnlyWhileFreshAndRunning) {
    testing::TempDir dir{"ableton-status"};
    const fs::path status = dir.write_file("status.json", R"({"bridge":"1","time":1})");
    // The offsets below count from the file's own modification time, converted from the file clock
    // to the system clock. The "time":1 inside the JSON is decades old and the file still counts
    // as fresh, so age has to come from the file and not from that key.
    const SystemTime written = std::chrono::time_point_cast<SystemTime::duration>(
        std::chrono::file_clock::to_sys(fs::last_write_time(status)));
    // Together with the 3200 ms check below, this brackets the age limit: 2.5 s is still fresh and
    // 3.2 s is not. The gap leaves the exact limit open.
    EXPECT_TRUE(read_ableton_status(dir.path(), written + 2500ms));
    EXPECT_TRUE(read_ableton_status(dir.path(), written - 2s)) << "written slightly in the future";
    EXPECT_FALSE(read_ableton_status(dir.path(), written + 3200ms));
    // The file is rewritten just now, so its age cannot be the reason for the refusal; the stopped
    // flag has to be.
    dir.write_file("status.json", R"({"bridge":"1","time":1,"stopped":true})");
    EXPECT_FALSE(read_ableton_status(dir.path(), now()));
    EXPECT_FALSE(read_ableton_status(dir / "elsewhere", now()));
}

TEST(AbletonScriptText, TheBridgeFolderIsAPythonLiteralWhateverItHolds) {
    // A quote, a backslash and a line break are the characters that would end or change a Python
    // string if the path were pasted in without escaping.
    const std::string odd = "/data/a \"quoted\" \\ folder\nwith a line break";
    const std::string script = ableton_bridge_script(odd);
    EXPECT_EQ(script.find("{{BRIDGE_DIR}}"), std::string::npos);
    EXPECT_TRUE(script.starts_with("# Tolvane bridge for Ableton Live\n"));
    // What Python reads from the literal is the folder, unchanged.
    testing::TempDir dir{"ableton-literal"};
    // Cutting at the assignment makes it the first line of check.py. run.py then drops everything
    // from the line that starts with BRIDGE_VERSION, so the script has to define that name at the
    // start of a line somewhere after BRIDGE_DIR.
    const fs::path file = dir.write_file("check.py", script.substr(script.find("BRIDGE_DIR = ")) + "\n");
    // ast.literal_eval reads the literal without running the script, which would need Live's
    // modules. sys.stdout.write adds no line break, so the output can be compared with the folder
    // byte for byte.
    std::ofstream(dir / "run.py") << "import ast,sys\nsrc=open(sys.argv[1],encoding='utf-8').read()\n"
                                  << "line=src.split('\\nBRIDGE_VERSION')[0]\n"
                                  << "sys.stdout.write(ast.literal_eval(line.split(' = ',1)[1]))\n";
    const std::string out = testing::run_tool({"/usr/bin/python3", (dir / "run.py").string(), file.string()}).output;
    EXPECT_EQ(out, odd);
}

// The library folder exists because installing refuses a missing one, while the bridge folder is
// left for the installer to create. Both paths are built from dir, so dir has to stay the first
// member.
class AbletonScriptInstall : public ::testing::Test {
protected:
    testing::TempDir dir{"ableton-install"};
    fs::path library = dir.make_dir("User Library");
    fs::path bridge = dir / "data" / "bridge" / "ableton";
};

TEST_F(AbletonScriptInstall, WritesTheScriptAndEmptiesLivesCompiledCopy) {
    EXPECT_FALSE(ableton_script_installed(library));
    const fs::path script = install_ableton_script(library, bridge);
    EXPECT_EQ(script, library / "Remote Scripts" / "Tolvane" / "__init__.py");
    EXPECT_TRUE(fs::is_directory(bridge / "commands"));
    EXPECT_TRUE(fs::is_directory(bridge / "results"));
    EXPECT_TRUE(ableton_script_installed(library));
    // The subfolder makes __pycache__ non-empty, so removing it has to be recursive. The second
    // install also shows that installing over an existing script works.
    fs::create_directories(script.parent_path() / "__pycache__" / "deep");
    install_ableton_script(library, bridge);
    EXPECT_FALSE(fs::exists(script.parent_path() / "__pycache__"));

    // Edited elsewhere it still counts; another script does not.
    std::ofstream(script, std::ios::app) << "# my own tweak\n";
    EXPECT_TRUE(ableton_script_installed(library));
    // Appending kept the installed beginning of the file, while truncating replaces it. The check
    // therefore has to look at the content, since a file stands at the same path in both cases.
    std::ofstream(script, std::ios::trunc) << "# Some other surface\n";
    EXPECT_FALSE(ableton_script_installed(library));

    // The missing library must be reported with its full path instead of being created on the way.
    EXPECT_EQ(
        testing::error_of([&] { install_ableton_script(dir / "missing", bridge); }),
        (dir / "missing").string() + " doesn't exist. In Live: Settings › Library shows where your User Library is.");
}

// Runs the installed script in the fake Live and talks to it through files in the bridge folder.
// Members are destroyed in reverse order, so live, declared last, is gone before the temporary
// folder that it works in is removed.
class AbletonScriptInLive : public ::testing::Test {
protected:
    void start(const FakeLiveSong& song) {
        // Installing comes first because the fake Live is started on this library and has to find
        // the script there.
        install_ableton_script(library, bridge);
        live = std::make_unique<FakeLive>(dir / "live", library, song);
    }
    BridgeResult call(const std::string& action, const BridgeArgs& args = {}) {
        return bridge_call(bridge, action, args, kAnswerWait, kNoAnswer);
    }
    // The script writes its status in its own time, so this polls every 10 ms until one can be
    // read and is fresh. The deadline runs on the steady clock, which a change of the system time
    // cannot move; after it the result is empty.
    std::optional<AbletonStatus> wait_for_status() {
        const auto until = std::chrono::steady_clock::now() + kAnswerWait;
        while (std::chrono::steady_clock::now() < until) {
            if (auto status = read_ableton_status(bridge, now())) return status;
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    testing::TempDir dir{"ableton-live"};
    fs::path library = dir.make_dir("User Library");
    fs::path bridge = dir / "data" / "bridge" / "ableton";
    std::unique_ptr<FakeLive> live;
};

TEST_F(AbletonScriptInLive, WritesTheStatusInItsKeyOrderUntilItStops) {
    FakeLiveSong song;
    song.tempo = 97.5;
    song.playing = true;
    song.record_mode = true;
    song.tracks = {"Drums", "Bass"};
    song.returns = 2;
    song.cues = {{"Verse", 16}};
    start(song);
    const auto status = wait_for_status();
    ASSERT_TRUE(status) << live->errors();
    EXPECT_EQ(status->live, "12.1.5");
    EXPECT_EQ(status->tempo, 97.5);
    EXPECT_TRUE(status->playing);
    EXPECT_TRUE(status->recording);
    EXPECT_EQ(status->tracks, (std::vector<std::string>{"Drums", "Bass"}));
    EXPECT_EQ(status->locators, (std::vector<Locator>{{"Verse", 16}}));
    EXPECT_TRUE(status->can_import);
    // The raw text is read again because the decoded struct no longer shows the order of the keys.
    std::ifstream in(bridge / "status.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(testing::keys_of(Json::parse(text)),
              (std::vector<std::string>{"bridge", "time", "live", "tempo", "playing", "recording", "songTime", "tracks",
                                        "returns", "locators", "canImport"}));

    ASSERT_TRUE(live->quit()) << live->errors();
    // The status was fresh while Live ran, so right after quitting it has to be refused because of
    // the stop and not because it has aged.
    EXPECT_FALSE(read_ableton_status(bridge, now())) << "stopped";
    EXPECT_EQ(live->calls().back()["fn"], "base_disconnect");
}

TEST_F(AbletonScriptInLive, AnswersPingMarkersAndMedia) {
    FakeLiveSong song;
    song.tracks = {"Drums"};
    // Position 8 is exactly where the Verse locator stands, so add_marker meets an existing
    // locator instead of open space.
    song.song_time = 8;
    song.cues = {{"Verse", 8}, {"Chorus", 24}};
    start(song);
    const fs::path take = dir.write_file("Vocal take.wav", "RIFF");

    EXPECT_EQ(call("ping").message, "pong");
    // On an existing locator: renamed, or left alone without a name; never deleted.
    EXPECT_EQ(call("add_marker", {{"name", "Drop"}}).message, "Locator renamed.");
    EXPECT_EQ(call("add_marker").message, "Locator renamed.");
    // Checked after both calls: the first turned Verse into Drop, and the second, without a name,
    // left Drop in place. Chorus at 24 shows that other locators are untouched.
    EXPECT_EQ(live->song()["cues"], Json::parse(R"([["Drop", 8], ["Chorus", 24]])"));

    // Four bytes are enough for the file, as the stub needs no real audio. The new track is
    // expected to be named after the file without its extension.
    const BridgeResult media = call("insert_media", {{"path", take.string()}});
    EXPECT_TRUE(media.ok);
    EXPECT_EQ(media.message, "On a new audio track.");
    EXPECT_EQ(live->song()["tracks"], Json::parse(R"(["Drums", "Vocal take"])"));
    const BridgeResult missing = call("insert_media", {{"path", (dir / "gone.wav").string()}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.message, "File not found.");

    // An action the script does not know must still be answered, with ok false, or the caller
    // would sit out the whole wait.
    const BridgeResult unknown = call("dance");
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.message, "Unknown action dance");
    EXPECT_TRUE(live->errors().empty()) << live->errors();
}

TEST_F(AbletonScriptInLive, AddsANoteWhereNoLocatorIsAndRefusesMediaOnOldLive) {
    FakeLiveSong song;
    // There are no cues at position 4, so a locator is created this time, and without a name in
    // the call it is called Note.
    song.song_time = 4;
    song.can_import = false;
    start(song);
    EXPECT_EQ(call("add_marker").message, "Locator added.");
    EXPECT_EQ(live->song()["cues"], Json::parse(R"([["Note", 4]])"));
    const fs::path take = dir.write_file("take.wav", "RIFF");
    const BridgeResult media = call("insert_media", {{"path", take.string()}});
    EXPECT_FALSE(media.ok);
    EXPECT_EQ(media.message, "Putting files on tracks needs Live 12.0.5 or newer.");
    EXPECT_FALSE(read_ableton_status(bridge, now())->can_import);

    // A command without an action, and a file that only looks like a command.
    const fs::path odd = bridge / "commands" / "x.cmd.bak";
    std::ofstream(odd) << "action=ping\n";
    // Written under another extension and then renamed, so that the script cannot pick up a
    // half-written command. The file is made by hand because call() passes an action every time.
    std::ofstream(bridge / "commands" / "noaction.tmp") << "name=x\n";
    fs::rename(bridge / "commands" / "noaction.tmp", bridge / "commands" / "noaction.cmd");
    const auto until = std::chrono::steady_clock::now() + kAnswerWait;
    // The answer carries the command's file name: noaction.cmd is answered in
    // results/noaction.json.
    while (!fs::exists(bridge / "results" / "noaction.json") && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    std::ifstream answer(bridge / "results" / "noaction.json");
    const std::string text((std::istreambuf_iterator<char>(answer)), std::istreambuf_iterator<char>());
    const auto result = decode_bridge_result(text, "noaction");
    ASSERT_TRUE(result);
    // None is how Python prints the missing action, which shows that the script took the command
    // and refused it instead of failing on it.
    EXPECT_EQ(result->message, "Unknown action None");
    // The odd file was there before noaction.cmd, so the script had the chance to take it by the
    // time the answer came.
    EXPECT_TRUE(fs::exists(odd));
}

// The probe with an index of Live Sets and a status written as the script would.
class AbletonProbeTest : public ::testing::Test {
protected:
    // Writes the set as gzipped XML, the form in which Live stores it, and puts it in the index,
    // so the probe can find the row and read the file behind it.
    fs::path live_set(const std::string& relative, const testing::LiveShape& shape, std::int64_t modified) {
        return indexed(dir.write_file(relative, testing::gzip(testing::live_set_xml(shape))), modified);
    }
    // Fills just the row fields these tests need. It is also called directly for a file that is no
    // valid Live Set.
    fs::path indexed(const fs::path& path, std::int64_t modified) {
        SessionRow row;
        row.path = path.string();
        row.daw = "ableton";
        row.name = path.filename().string();
        row.dir = path.parent_path().string();
        row.modified = modified;
        upsert_session(db, row, 1);
        return path;
    }
    void write_status(const std::string& json) { dir.write_file("data/bridge/ableton/status.json", json); }
    // Builds a new context for each pass but keeps the same probe, so whatever the probe remembers
    // carries over. The time is made up by the caller, which lets a test step a minute ahead
    // without waiting; prepare runs before probe.
    ProbeResults pass(std::vector<std::string> running, SteadyTime at = SteadyTime{}) {
        ProbeContext context{db, dir / "data", HomeEnv{dir / "home", {}, {}}, std::move(running), {}, at};
        ProbeResults results;
        probe.prepare(context);
        probe.probe(context, results);
        return results;
    }

    testing::TempDir dir{"ableton-probe"};
    Database db = open_index_db(dir / "index.sqlite");
    AbletonProbe probe;
};

TEST_F(AbletonProbeTest, MatchesTheOpenSongToTheRightLiveSetAmongDecoys) {
    testing::LiveShape song;
    song.track_names = {"Kick", "Snare", "Bass", "Pad", "Lead Vox"};
    song.locator_names = {"Intro", "Drop"};
    song.tempo = 128;
    // Same tempo and locators as the song, but just two of its five track names, Kick and Snare.
    testing::LiveShape decoy_names = song;
    decoy_names.track_names = {"Kick", "Snare", "Guitar", "Piano", "Choir"};
    // Shares four of the five track names but runs at 90 instead of 128, so neither decoy can be
    // told apart by one feature alone.
    testing::LiveShape decoy_tempo = song;
    decoy_tempo.track_names.back() = "Lead Guitar";
    decoy_tempo.tempo = 90;
    // The right set is older than Other by 500 seconds and older than Broken by 900, so picking
    // the most recent file would be wrong. Broken is not gzip and must be passed over without
    // ending the search.
    const fs::path right = live_set("Songs/Night/Night.als", song, 1'700'000'000);
    live_set("Songs/Other/Other.als", decoy_names, 1'700'000'500);
    live_set("Songs/Slow/Slow.als", decoy_tempo, 1'600'000'000);
    indexed(dir.write_file("Songs/Broken/Broken.als", "not gzip"), 1'700'000'900);

    // The song reports a sixth track, 1-Audio, that the saved set lacks. The match must still be
    // confident, although the track is counted.
    write_status(R"({"bridge":"1","time":1,"live":"12.1","tempo":128,"playing":true,)"
                 R"("tracks":["Kick","Snare","Bass","Pad","Lead Vox","1-Audio"],)"
                 R"("locators":[{"name":"Intro","time":0},{"name":"Drop","time":64}],"canImport":true})");
    const ProbeResults results = pass({});
    ASSERT_EQ(results.connected.size(), 1u) << "a fresh status is enough without a Live process";
    const ConnectedSession& entry = results.connected[0];
    EXPECT_EQ(entry.daw, "ableton");
    EXPECT_EQ(entry.path, right.string());
    EXPECT_EQ(entry.name, "Night");
    EXPECT_TRUE(entry.confident);
    EXPECT_TRUE(entry.playing);
    EXPECT_EQ(entry.tempo, 128.0);
    EXPECT_EQ(entry.tracks, 6u) << "default names count as tracks";
    EXPECT_EQ(entry.detail, "Live 12.1");
    EXPECT_EQ(entry.actions, (std::vector<std::string>{"add_marker", "insert_media"}));

    // Within a minute the same song is not matched again: a newer, better
    // set in the index is not seen yet, but a changed song is matched at once.
    const fs::path newer = live_set("Songs/Night/Night v2.als", song, 1'700'001'000);
    EXPECT_EQ(pass({}, SteadyTime{} + 59s).connected.at(0).path, right.string());
    // Both sets have the same content, so once the song is matched again the later modification
    // time decides. The first match was made at time zero, which puts 59 s inside the minute and
    // 60 s outside it.
    EXPECT_EQ(pass({}, SteadyTime{} + 60s).connected.at(0).path, newer.string());
}

TEST_F(AbletonProbeTest, WithoutANamedSongOrAnyStatus) {
    // Two of the names are Live's defaults and no sets are indexed, so the song is reported under
    // a general name, with no path and no confidence. Without canImport, insert_media is not
    // offered.
    write_status(R"({"bridge":"1","time":1,"tracks":["Audio 1","MIDI 2","Vocals"],"canImport":false})");
    const ProbeResults unnamed = pass({"ableton"});
    ASSERT_EQ(unnamed.connected.size(), 1u);
    EXPECT_EQ(unnamed.connected[0].name, "Live Set");
    EXPECT_EQ(unnamed.connected[0].path, "");
    EXPECT_FALSE(unnamed.connected[0].confident);
    EXPECT_EQ(unnamed.connected[0].tracks, 3u);
    EXPECT_EQ(unnamed.connected[0].detail, "");
    EXPECT_EQ(unnamed.connected[0].actions, (std::vector<std::string>{"add_marker"}));

    fs::remove(dir / "data" / "bridge" / "ableton" / "status.json");
    EXPECT_EQ(testing::results_json(pass({})), testing::results_json({})) << "no status, Live not running";
    EXPECT_EQ(pass({"ableton"}).connect_errors,
              (std::map<std::string, std::string>{{"ableton", std::string(kAbletonInstallSurface)}}));
    // This folder lies under the home that pass() hands to the probe, so the installed script is
    // found there. Still without a status, the hint changes from installing the script to picking
    // it in Live.
    install_ableton_script(dir.make_dir("home/Documents/Ableton/User Library"), dir / "data" / "bridge" / "ableton");
    EXPECT_EQ(pass({"ableton"}).connect_errors.at("ableton"), kAbletonPickSurface) << "installed, not picked";
}

}  // namespace
}  // namespace tolvane
