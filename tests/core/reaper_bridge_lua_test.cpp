// The REAPER bridge script for real: installed by the installer, started by
// the __startup.lua block under lua5.4 inside a stub of REAPER, and spoken
// to by bridge_call through the real bridge folders.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/connect/bridge/bridge_call.h"
#include "core/connect/bridge/bridge_status.h"
#include "core/connect/bridge/reaper_bridge_script.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/fake_reaper.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeReaper;
using testing::FakeReaperProject;
using testing::FakeReaperScene;
using testing::ReaperCall;

// Runs the installed Lua bridge inside a stub of REAPER and checks both ends: the result and
// status files on disk, and the REAPER calls the stub logged. A test describes a project in a
// scene, calls start, then sends requests through bridge_call or as files written by hand.
// set_scene changes what the script sees while it keeps running, so several cases can share one
// stub. Its call log grows across them and has to be read by offset, by difference or from the
// end. This limit bounds the waits, and is used up only when an answer fails to come.
constexpr auto kLuaAnswerWait = 20s;

class ReaperBridgeLua : public ::testing::Test {
protected:
    testing::TempDir dir{"reaper-lua"};
    // Only a path at first: the folders below it appear when start installs the bridge, so a
    // request cannot be written before that.
    fs::path bridge = dir / "bridge";
    fs::path project_dir = dir.make_dir("Projects/Low Tide");
    // Empty until start has run, and the helpers that read the log dereference it. It is declared
    // after dir, so the stub is destroyed before the folder it works in.
    std::unique_ptr<FakeReaper> reaper;

    // A scene whose clock steps in exact binary fractions.
    static FakeReaperScene scene(std::optional<FakeReaperProject> project) {
        FakeReaperScene s;
        s.project = std::move(project);
        // 0.125 is 1/8, which a double holds exactly, so sums of steps such as 0.25 and 0.5 can be
        // compared without a tolerance.
        s.step = 0.125;
        return s;
    }

    FakeReaperProject saved(const std::string& name) {
        FakeReaperProject p;
        p.name = name;
        p.file = (project_dir / name).string();
        // The file really has to exist, because the script takes version numbers from what lies in
        // the folder. write_file is given a path relative to dir, hence the conversion.
        dir.write_file(fs::relative(project_dir / name, dir.path()), "<REAPER_PROJECT\n>\n");
        return p;
    }

    // Installing comes first, as the stub is launched with the startup file the installer returns.
    // The script is running from then on, so later changes of the scene go through set_scene.
    void start(const FakeReaperScene& s) {
        const fs::path resources = dir.make_dir("REAPER");
        const auto installed = install_reaper_bridge(resources, bridge);
        reaper = std::make_unique<FakeReaper>(dir / "stub", installed.startup_path, s);
    }

    BridgeResult call(const std::string& action, const BridgeArgs& args = {}) {
        return bridge_call(bridge, action, args, kLuaAnswerWait);
    }

    // A request written by hand; the result file's text.
    std::string raw_request(const std::string& id, const std::string& text) {
        // Written as .tmp and then renamed, so that the script never picks up a half-written .cmd.
        // The stream is a temporary and is closed at the end of this statement, before the rename.
        std::ofstream(bridge / "commands" / (id + ".tmp"), std::ios::binary) << text;
        fs::rename(bridge / "commands" / (id + ".tmp"), bridge / "commands" / (id + ".cmd"));
        const fs::path result = bridge / "results" / (id + ".json");
        const auto until = std::chrono::steady_clock::now() + kLuaAnswerWait;
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(result)) return testing::TempDir::read_file(result);
            std::this_thread::sleep_for(10ms);
        }
        return "(no answer)";
    }

    // Waits only for the first status to appear. After that it returns whatever the file holds,
    // which can still describe the scene before the last set_scene.
    std::string status_text() {
        const fs::path status = bridge_status_path(bridge);
        const auto until = std::chrono::steady_clock::now() + kLuaAnswerWait;
        while (std::chrono::steady_clock::now() < until) {
            if (fs::exists(status)) return testing::TempDir::read_file(status);
            std::this_thread::sleep_for(10ms);
        }
        return "(no status)";
    }

    // The render settings the script set, in order: (key, value).
    std::vector<std::pair<std::string, Json>> render_sets() const {
        std::vector<std::pair<std::string, Json>> sets;
        for (const auto& c : reaper->calls()) {
            // The fourth argument tells a write from a read, so calls that only ask for the
            // current value are left out.
            if ((c.fn == "GetSetProjectInfo" || c.fn == "GetSetProjectInfo_String") && c.args[3] == true &&
                std::string(c.args[1]).starts_with("RENDER_")) {
                sets.emplace_back(c.args[1], c.args[2]);
            }
        }
        return sets;
    }
};

TEST_F(ReaperBridgeLua, StatusOfTheOpenProject) {
    FakeReaperProject p = saved("Low Tide.rpp");
    p.dirty = true;
    // Play state bits in REAPER: 5 is 1 + 4, playing and recording, so both flags are expected to
    // be true.
    p.play_state = 5;
    p.tempo = 120.5;
    p.tracks = 3;
    // The status rounds to two decimals, which makes this 1234.57.
    p.cursor = 1234.56789;
    FakeReaperScene s = scene(p);
    // The project has no rate of its own here, so the device's text "44100" is reported as a
    // number. Further down a project rate of 48000 is reported.
    s.device_srate = "44100";
    start(s);
    const std::string text = status_text();
    // The time differs from run to run, so the text is checked in two pieces around it.
    EXPECT_NE(text.find(R"({"bridge":"1","time":)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("project":{"name":"Low Tide.rpp","path":")" + p.file +
                        R"(","dirty":true,"playState":5,"playing":true,"recording":true,"tempo":120.5,)"
                        R"("sampleRate":44100,"tracks":3,"cursor":1234.57}})"),
              std::string::npos)
        << text;
    const auto status = decode_bridge_status(text);
    ASSERT_TRUE(status && status->project) << text;
    EXPECT_NEAR(static_cast<double>(status->time), static_cast<double>(unix_seconds()), 5);

    // No project; then a tempo that is no number.
    reaper->set_scene(scene(std::nullopt));
    // The script rewrites the status at intervals, so the old project may still be there right
    // after set_scene. On a timeout the last text is returned, for the failure message.
    auto wait_text = [&](const std::string& part) {
        const auto until = std::chrono::steady_clock::now() + kLuaAnswerWait;
        std::string now;
        while (std::chrono::steady_clock::now() < until) {
            now = status_text();
            if (now.find(part) != std::string::npos) return now;
            std::this_thread::sleep_for(10ms);
        }
        return now;
    };
    EXPECT_NE(wait_text(R"("project":null})").find(R"("project":null})"), std::string::npos);
    FakeReaperProject odd = p;
    odd.tempo.reset();
    odd.srate = 48000;
    reaper->set_scene(scene(odd));
    // JSON cannot express NaN, so null has to take its place without disturbing the fields that
    // follow.
    const std::string nan_text = wait_text(R"("tempo":null)");
    EXPECT_NE(nan_text.find(R"("tempo":null,"sampleRate":48000,)"), std::string::npos) << nan_text;

    // REAPER closes the script: the last status says so.
    ASSERT_TRUE(reaper->quit()) << reaper->errors();
    const auto last = decode_bridge_status(testing::TempDir::read_file(bridge_status_path(bridge)));
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->stopped);
    // The closing status names no project, although one was still open when the script ended.
    EXPECT_FALSE(last->project);
}

TEST_F(ReaperBridgeLua, LooksForRequestsAndWritesTheStatusAtTheirIntervals) {
    start(scene(saved("Mix.rpp")));
    const std::string commands = (bridge / "commands").string();
    ASSERT_TRUE(reaper->wait_for_calls("io.open", 3)) << reaper->errors();
    std::vector<double> looks;
    for (const auto& c : reaper->calls_of("EnumerateFiles")) {
        // Index -1 makes REAPER drop its cached listing, without which new requests could stay
        // unseen. It happens once for each look, so the other indexes are not counted.
        if (c.args[0] == commands && c.args[1] == -1) looks.push_back(c.t);
    }
    std::vector<double> writes;
    for (const auto& c : reaper->calls_of("io.open")) {
        if (c.args[0] == bridge_status_path(bridge).string() + ".tmp") writes.push_back(c.t);
    }
    // Three writes at 0, 0.5 and 1.0 leave room for looks at 0, 0.25, 0.5 and 0.75 before the last
    // of them, so four can be relied on.
    ASSERT_GE(looks.size(), 4u);
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(looks[0], 0.0) << "both are due at the first pass";
    EXPECT_EQ(writes[0], 0.0);
    // With a step of 0.125 this is a look on every second pass, and the writes below come on every
    // fourth.
    for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(looks[i] - looks[i - 1], 0.25);
    for (std::size_t i = 1; i < 3; ++i) EXPECT_EQ(writes[i] - writes[i - 1], 0.5);
    EXPECT_EQ(reaper->calls_of("RecursiveCreateDirectory").size(), 2u);
}

// A reader polling the status file always finds one: each rewrite replaces
// it in one step, never removing it first.
TEST_F(ReaperBridgeLua, TheStatusFileIsReplacedNeverRemoved) {
    // inotify can only watch a folder that exists, and the watch must be in place before the
    // script writes its first status.
    fs::create_directories(bridge);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // A rename onto an existing name reports IN_MOVED_TO for the folder but no IN_DELETE for the
    // file it replaces. Removing the old file first would report both.
    ASSERT_GE(inotify_add_watch(watch, bridge.c_str(), IN_DELETE | IN_MOVED_TO), 0);
    start(scene(saved("Mix.rpp")));
    int replaced = 0;
    int removed = 0;
    const auto until = std::chrono::steady_clock::now() + kLuaAnswerWait;
    while (replaced < 4 && std::chrono::steady_clock::now() < until) {
        alignas(inotify_event) char buffer[4096];
        const ssize_t got = ::read(watch, buffer, sizeof buffer);
        // The descriptor does not block, so an empty queue gives -1 at once and the loop can keep
        // an eye on its deadline.
        if (got <= 0) {
            std::this_thread::sleep_for(5ms);
            continue;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->len > 0 && std::string(event->name) == "status.json") {
                if (event->mask & IN_DELETE) ++removed;
                if (event->mask & IN_MOVED_TO) ++replaced;
            }
            // Records differ in length: a fixed header, then len bytes of name with its padding.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    close(watch);
    EXPECT_GE(replaced, 4) << reaper->errors();
    EXPECT_EQ(removed, 0);
}

TEST_F(ReaperBridgeLua, OnlyOneCopyRunsInOneReaper) {
    FakeReaperScene s = scene(saved("Mix.rpp"));
    s.load_twice = true;
    start(s);
    ASSERT_TRUE(reaper->wait_for_calls("EnumProjects", 2));
    EXPECT_EQ(call("ping").message, "pong");
    // A single start registers one exit handler and creates two folders. A second running copy
    // would raise both numbers.
    EXPECT_EQ(reaper->calls_of("atexit").size(), 1u);
    EXPECT_EQ(reaper->calls_of("RecursiveCreateDirectory").size(), 2u);
}

TEST_F(ReaperBridgeLua, ActionsAndTheirAnswers) {
    FakeReaperProject p = saved("Mix.rpp");
    p.cursor = 12.5;
    start(scene(p));
    struct Case {
        const char* what;
        std::string action;
        BridgeArgs args;
        std::function<void(FakeReaperScene&)> adjust;
        bool ok;
        std::string message;
        std::string call;  // the REAPER call it must make, when any
    };
    const Case cases[] = {
        {"ping", "ping", {}, nullptr, true, "pong", ""},
        {"save", "save", {}, nullptr, true, "Saved.", "Main_SaveProject"},
        {"open without a path", "open_project", {}, nullptr, false, "No project given.", ""},
        {"open", "open_project", {{"path", "/m/Other.rpp"}}, nullptr, true, "Opened.", "Main_openProject"},
        {"import without a file", "insert_media", {{"path", ""}}, nullptr, false, "No file given.", ""},
        {"import", "insert_media", {{"path", "/m/Kick.wav"}}, nullptr, true, "Added to a new track.", "InsertMedia"},
        {"import refused",
         "insert_media",
         {{"path", "/m/Kick.wav"}},
         [](FakeReaperScene& s) { s.import_fails = true; },
         false,
         "REAPER could not import that file.",
         "InsertMedia"},
        {"marker", "add_marker", {{"name", "Verse"}}, nullptr, true, "Marker added.", "AddProjectMarker2"},
        {"marker refused",
         "add_marker",
         {},
         [](FakeReaperScene& s) { s.marker_fails = true; },
         false,
         "Could not add a marker.",
         "AddProjectMarker2"},
        {"unknown", "frobnicate", {}, nullptr, false, "Unknown action frobnicate", ""},
    };
    for (const auto& c : cases) {
        // Each case begins with a fresh scene, so a switch such as import_fails does not reach the
        // next one.
        FakeReaperScene s = scene(p);
        if (c.adjust) c.adjust(s);
        reaper->set_scene(s);
        // The log still holds the calls of earlier cases, for example InsertMedia from "import"
        // when "import refused" runs, so only the increase counts.
        const std::size_t before = c.call.empty() ? 0 : reaper->calls_of(c.call).size();
        const BridgeResult result = call(c.action, c.args);
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        if (!c.call.empty()) {
            EXPECT_EQ(reaper->calls_of(c.call).size(), before + 1) << c.what;
        }
    }
    EXPECT_EQ(reaper->calls_of("Main_openProject").back().args, Json::array({"/m/Other.rpp"}));
    EXPECT_EQ(reaper->calls_of("InsertMedia").back().args, Json::array({"/m/Kick.wav", 1}));
}

TEST_F(ReaperBridgeLua, MarkerNamesArriveAsSent) {
    start(scene(saved("Mix.rpp")));
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::string arrives;
    };
    // A missing name becomes "Note", but an empty one is kept. The backslash and the line feed
    // survive the trip, the carriage return at the end does not, and only the first equals sign
    // separates key from value.
    const Case cases[] = {
        {"no name", std::nullopt, "Note"},
        {"an empty name", "", ""},
        {"backslash, line feed, carriage return", std::string("a\\b\nc\r"), "a\\b\nc"},
        {"an equals sign", "x=y", "x=y"},
    };
    for (const auto& c : cases) {
        BridgeArgs args;
        if (c.name) args.emplace_back("name", *c.name);
        ASSERT_TRUE(call("add_marker", args).ok) << c.what;
        const Json sent = reaper->calls_of("AddProjectMarker2").back().args;
        EXPECT_EQ(sent, Json::array({true, false, 0, 0, c.arrives, -1, 0})) << c.what;
    }
    // The extra key of the answer, and a request without an action.
    const std::string marker = raw_request("00000000000000000000000000000001", "action=add_marker\nname=Chorus\n");
    EXPECT_EQ(marker, R"({"id":"00000000000000000000000000000001","ok":true,"message":"Marker added.","position":0})");
    // The line without an equals sign is skipped. With no action given, Lua's nil ends up in the
    // message as text.
    const std::string nothing = raw_request("00000000000000000000000000000002", "name=x\nnot a line\n");
    EXPECT_EQ(nothing, R"({"id":"00000000000000000000000000000002","ok":false,"message":"Unknown action nil"})");
}

TEST_F(ReaperBridgeLua, SaveVersionNumbersFromTheFolder) {
    struct Case {
        const char* what;
        std::string current;
        std::vector<std::string> beside;
        std::string note;
        bool keeps_name;
        std::string saved;
        std::string message;
        double version;
    };
    // The next number is one above the highest for the same base name: v012 is open and v014 lies
    // beside it, so 15, while Other_v099 is ignored. Case and separators do not matter, so
    // song.V9.rpp counts for "Song - v7.RPP" and gives 10, but a .bak file does not count. Numbers
    // are padded to three digits and may grow beyond them.
    const Case cases[] = {
        {"the highest version in the folder",
         "Low Tide_v012.rpp",
         {"Low Tide_v014.rpp", "Other_v099.rpp"},
         "",
         false,
         "Low Tide_v015.rpp",
         "Saved Low Tide_v015",
         15},
        {"no versions yet", "Mix.rpp", {}, "first pass", false, "Mix_v001.rpp", "Saved Mix_v001", 1},
        {"case and separators of other versions",
         "Song - v7.RPP",
         {"song.V9.rpp", "SONG_v0011.rpp.bak"},
         "",
         true,
         "Song_v010.RPP",
         "Saved Song_v010",
         10},
        {"past three digits", "Take_v999.rpp", {}, "", false, "Take_v1000.rpp", "Saved Take_v1000", 1000},
    };
    for (const auto& c : cases) {
        // This must come before saved creates the current project, so that each case finds only
        // its own files in the folder.
        for (const auto& entry : fs::directory_iterator(project_dir)) fs::remove(entry.path());
        for (const auto& name : c.beside) dir.write_file(fs::relative(project_dir / name, dir.path()), "x");
        FakeReaperScene s = scene(saved(c.current));
        s.save_keeps_name = c.keeps_name;
        // Only the first case launches the stub. The log therefore covers all four, which the
        // totals after the loop depend on.
        if (!reaper) {
            start(s);
        } else {
            reaper->set_scene(s);
        }
        const BridgeResult result = call("save_version", {{"note", c.note}});
        EXPECT_TRUE(result.ok) << c.what << ": " << result.message;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_EQ(result.path, (project_dir / c.saved).string()) << c.what;
        EXPECT_EQ(result.version, c.version) << c.what;
        EXPECT_TRUE(fs::exists(project_dir / c.saved)) << c.what;
        const auto reopen = reaper->calls_of("Main_openProject");
        // The stub goes on showing the old name after this save, so the script has to open the new
        // file itself. The noprompt: prefix keeps REAPER from asking questions while it does.
        if (c.keeps_name) {
            ASSERT_FALSE(reopen.empty()) << c.what;
            EXPECT_EQ(reopen.back().args[0], "noprompt:" + (project_dir / c.saved).string()) << c.what;
        }
        const auto notes = reaper->calls_of("SetProjExtState");
        if (!c.note.empty()) {
            ASSERT_FALSE(notes.empty()) << c.what;
            // The key names the version just saved, note_v001 for Mix_v001.
            EXPECT_EQ(notes.back().args, Json::array({true, "Tolvane", "note_v001", c.note})) << c.what;
        }
    }
    EXPECT_EQ(reaper->calls_of("SetProjExtState").size(), 1u) << "no note, nothing stored";
    EXPECT_EQ(reaper->calls_of("Main_openProject").size(), 1u) << "reopened only when REAPER kept the old name";
}

TEST_F(ReaperBridgeLua, NeverSavedProjectHasNoVersionsAndNoRenders) {
    FakeReaperProject p;
    p.name = "Untitled";
    start(scene(p));
    for (const char* action : {"save_version", "render"}) {
        // A folder is passed so that render cannot be refused for the lack of one, which has a
        // message of its own.
        const BridgeResult result = call(action, {{"dir", (dir / "out").string()}});
        EXPECT_FALSE(result.ok) << action;
        EXPECT_EQ(result.message, "Save the project once in REAPER first.") << action;
    }
}

TEST_F(ReaperBridgeLua, RenderSetsAndRestoresTheRenderSettings) {
    FakeReaperProject p = saved("Low Tide.rpp");
    p.selected = {"Vox", "Bass"};
    start(scene(p));
    const fs::path out = dir / "Bounces";

    // This refusal must not touch a setting either: its writes would be in the same log and break
    // the count of 16 below.
    EXPECT_EQ(call("render", {{"name", "Mix"}}).message, "No folder given.");

    // Neither the 20 bits nor a rate that is no number makes the render fail; the rate is simply
    // set to 0. Two tracks are selected, but without stems there is one file.
    const BridgeResult mix =
        call("render", {{"dir", out.string()}, {"name", "Mix"}, {"bits", "20"}, {"rate", "x"}, {"stems", "no"}});
    EXPECT_TRUE(mix.ok) << mix.message;
    EXPECT_EQ(mix.message, "Rendered 1 file");
    EXPECT_EQ(mix.files, (out / "Mix.wav").string());
    auto sets = render_sets();
    ASSERT_EQ(sets.size(), 16u) << "eight set, eight put back";
    const std::vector<std::pair<std::string, Json>> asked = {
        {"RENDER_FILE", out.string()}, {"RENDER_PATTERN", "Mix"}, {"RENDER_FORMAT", "ZXZhdxgAAQ=="},
        {"RENDER_SETTINGS", 0},        {"RENDER_BOUNDSFLAG", 1},  {"RENDER_SRATE", 0},
        {"RENDER_CHANNELS", 2},        {"RENDER_ADDTOPROJ", 0}};
    EXPECT_EQ(std::vector(sets.begin(), sets.begin() + 8), asked);
    // The project's own values, empty texts and zeros, are written back in the order in which they
    // were set.
    const std::vector<std::pair<std::string, Json>> restored = {
        {"RENDER_FILE", ""},      {"RENDER_PATTERN", ""}, {"RENDER_FORMAT", ""},  {"RENDER_SETTINGS", 0},
        {"RENDER_BOUNDSFLAG", 0}, {"RENDER_SRATE", 0},    {"RENDER_CHANNELS", 0}, {"RENDER_ADDTOPROJ", 0}};
    EXPECT_EQ(std::vector(sets.begin() + 8, sets.end()), restored);

    // Stems: one file per selected track; only new .wav files count.
    const BridgeResult stems = call("render", {{"dir", out.string()}, {"stems", "yes"}, {"bits", "16"}});
    // Mix.wav from the render before is still in the folder, so counting everything there would
    // give 3.
    EXPECT_EQ(stems.message, "Rendered 2 files");
    ASSERT_TRUE(stems.files);
    EXPECT_NE(stems.files->find((out / "Low Tide - Vox.wav").string()), std::string::npos);
    EXPECT_NE(stems.files->find((out / "Low Tide - Bass.wav").string()), std::string::npos);
    sets = render_sets();
    // The first render left 16 entries, so this one starts at index 16, and 1, 2 and 3 are its
    // pattern, format and settings. REAPER fills in the wildcards for each track, which gives
    // names such as "Low Tide - Vox.wav".
    EXPECT_EQ(sets[16 + 1].second, "$project - $track");
    EXPECT_EQ(sets[16 + 2].second, "ZXZhdxAAAQ==");
    EXPECT_EQ(sets[16 + 3].second, 2);
    // Restored to what the first render had put back, which was the project's own.
    EXPECT_EQ(std::vector(sets.end() - 8, sets.end()), restored);
}

TEST_F(ReaperBridgeLua, StemsNeedSelectedTracksBeforeAnySettingChanges) {
    start(scene(saved("Low Tide.rpp")));
    const BridgeResult result = call("render", {{"dir", (dir / "Bounces").string()}, {"stems", "yes"}});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Select the tracks to render as stems in REAPER first.");
    // Not even a set followed by a restore is allowed: the selection is checked before the first
    // write.
    EXPECT_TRUE(render_sets().empty());
}

TEST_F(ReaperBridgeLua, FailedRenderStillRestoresTheSettings) {
    FakeReaperScene s = scene(saved("Low Tide.rpp"));
    s.render_error = "render engine failed";
    start(s);
    // The error is raised in the middle of the render. The script has to catch it, or neither the
    // restoring nor this answer would follow.
    const BridgeResult result = call("render", {{"dir", (dir / "Bounces").string()}});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message, "Error: render engine failed");
    const auto sets = render_sets();
    ASSERT_EQ(sets.size(), 16u);
    EXPECT_EQ(sets.back(), (std::pair<std::string, Json>{"RENDER_ADDTOPROJ", 0}));
    // Entries 8 to 15 are the ones put back, so this is the first of them and the check above
    // covers the last.
    EXPECT_EQ(sets[8], (std::pair<std::string, Json>{"RENDER_FILE", ""}));

    // And nothing rendered at all is said so.
    s.render_error.reset();
    FakeReaperProject none = *s.project;
    none.selected = {};
    s.project = none;
    reaper->set_scene(s);
    fs::create_directories(dir / "Bounces" / "Mix.wav");  // a folder, not a render
    // The folder occupies the path where the file for this name would go. No file comes out, and
    // the answer explains that instead of reporting a count of zero.
    const BridgeResult empty = call("render", {{"dir", (dir / "Bounces").string()}, {"name", "Mix"}});
    EXPECT_EQ(empty.message, "REAPER didn't render any files (was the render cancelled?).");
}

}  // namespace
}  // namespace tolvane
