// Pro Tools as the front end meets it: the real executable's browser host,
// whose Pro Tools client talks to the fake scripting service, driven over
// HTTP calls and the live-changed events.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <fmt/format.h>

#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/events.h"
#include "core/index/database.h"
#include "core/index/settings.h"
#include "tests/app/event_stream.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/protools_session_text.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_protools.h"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using events::kLiveChanged;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;
using testing::FakeProTools;
using testing::FakeReply;
namespace cmd = ptsl::cmd;

// Runs one Pro Tools session from start to quit against the real host. The fixture stores the fake
// service's address in the index database, then start() launches the host that reads it. From
// there the fake's answers and a process entry named Pro Tools are the inputs, and HTTP replies
// and live-changed events are the outputs. Each wait for an event starts from the position the
// previous one returned, so the steps must stay in order. The path below is the session folder,
// the session name and .ptx joined, so it must change together with answer_session().
constexpr const char* kLiveSessionFile = "/Music/Night Drive/Night Drive.ptx";

// Members are destroyed in reverse order, so the host goes first, then the folder it works in,
// then the service it talks to. Keep host declared last.
class ProToolsE2e : public ::testing::Test {
protected:
    ProToolsE2e() {
        // protools.address is read once at start-up: store it before.
        std::filesystem::create_directories(home / "app.tolvane.desktop");
        // The database is local to the constructor, so it goes out of scope before start() can
        // launch the host on the same file.
        Database db = open_index_db(home / "app.tolvane.desktop" / "index.sqlite");
        put_setting(db, kSettingProtoolsAddress, fake.address());
        answer_session("TS_TransportStopped");
    }

    // Also called in mid-test to replace the answers while the host polls. The four are set one by
    // one, but only the transport differs between calls, so a poll that falls in between still
    // sees a consistent session.
    void answer_session(const std::string& transport) {
        // The session's folder, as Pro Tools on Windows may give it.
        fake.answer(cmd::kSessionPath, FakeReply::done(R"({"session_path":{"path":"/Music/Night Drive/"}})"));
        fake.answer(cmd::kSessionName, FakeReply::done(R"({"session_name":"Night Drive"})"));
        fake.answer(cmd::kTransportState, FakeReply::done(Json{{"current_setting", transport}}.dump()));
        fake.answer(cmd::kSampleRate, FakeReply::done(R"({"sample_rate":"SR_48000"})"));
    }

    FakeProTools fake;
    testing::TempDir home{"protools-e2e"};
    std::unique_ptr<testing::TestHost> host;

    BrowserAddress start() {
        host = std::make_unique<testing::TestHost>(home.path());
        return host->at();
    }
    // The address is ignored: the call goes through host, so start() must have run first.
    Json ok(const BrowserAddress&, const std::string& command, const Json& args = Json::object()) {
        return host->ok(command, args);
    }
};

TEST_F(ProToolsE2e, TheOpenSessionItsViewAnImportAndTheLiveStatus) {
    const BrowserAddress at = start();
    // Opened before Pro Tools appears in the process table, so that the event it causes can't be
    // missed.
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    // The fake service answers already, yet nothing is connected: without a running Pro Tools
    // process the host reports no session.
    EXPECT_EQ(json_compact(ok(at, "protools_info")),
              R"({"running":false,"connected":false,"enabled":true,"error":null,"session":null})");
    EXPECT_EQ(call_ipc(at, "protools_mix_sources").body, "Open a session in Pro Tools first.");

    // Pro Tools starts: the poll finds its session.
    auto pro_tools = std::make_unique<testing::DawProcess>(testing::process_table(home.path()), "Pro Tools");
    // first is the event's data, and second is the position from which later waits go on.
    auto found = events.wait_for_data(kLiveChanged, 0, [](const Json& s) { return !s["protools"].is_null(); });
    ASSERT_TRUE(found) << host->errors();
    // Compared as text, so a missing, extra or reordered field fails too. SR_48000 becomes the
    // number 48000.
    EXPECT_EQ(
        json_compact(found->first["protools"]),
        fmt::format(R"({{"name":"Night Drive","path":"{}","playing":false,"recording":false,"sampleRate":48000}})",
                    kLiveSessionFile));
    EXPECT_TRUE(found->first["protoolsError"].is_null());
    const Json info = ok(at, "protools_info");
    EXPECT_EQ(info["running"], true);
    EXPECT_EQ(info["connected"], true);
    EXPECT_EQ(info["session"], found->first["protools"]);

    // The session view, from the three answers.
    fake.answer(cmd::kTrackList, FakeReply::done(R"({"track_list":[
        {"name":"Vox","type":"TT_Audio","track_attributes":{"is_muted":false,"is_inactive":"SetExplicitly","is_hidden":false}},
        {"name":"Drums","type":"TT_Audio","track_attributes":{"is_muted":true,"is_inactive":false,"is_hidden":2}}]})"));
    fake.answer(
        cmd::kFileLocations,
        FakeReply::done(
            R"({"file_locations":[{"path":"/Music/Night Drive/Audio Files/Vox_01.wav","info":{"is_online":true}},)"
            R"({"path":"/Elsewhere/Drums.wav","info":{"is_online":false}}]})"));
    // The instance counts agree with the tracks: EQ3 7-Band sits on Vox and Drums, which makes 2,
    // and Pro-Q 3 on Vox alone, which makes 1. With Windows line ends, a carriage return left on a
    // marker name would fail the check below.
    const std::string text = testing::ProToolsSessionText("Night Drive")
                                 .plugin("Avid", "EQ3 7-Band", "23.6.0", "AAX Native", 2)
                                 .plugin("FabFilter", "Pro-Q 3", "3.21", "AAX Native", 1)
                                 .track("Vox", {"EQ3 7-Band", "Pro-Q 3"})
                                 .track("Drums", {"EQ3 7-Band"})
                                 .marker("0:00.000", "Intro")
                                 .marker("0:32.000", "Verse")
                                 .windows_line_ends()
                                 .text();
    fake.answer(cmd::kSessionInfoText, FakeReply::done(Json{{"session_info", text}}.dump()));
    const Json view = ok(at, "protools_session_info", {{"path", kLiveSessionFile}});
    // The flags come in mixed forms: "SetExplicitly" and 2 both read as true, and plain false
    // stays false.
    EXPECT_EQ(json_compact(view["tracks"]),
              R"([{"name":"Vox","kind":"Audio","muted":false,"inactive":true,"hidden":false},)"
              R"({"name":"Drums","kind":"Audio","muted":true,"inactive":false,"hidden":true}])");
    EXPECT_EQ(
        json_compact(view["media"]),
        R"([{"path":"/Music/Night Drive/Audio Files/Vox_01.wav","online":true},{"path":"/Elsewhere/Drums.wav","online":false}])");
    EXPECT_EQ(json_compact(view["plugins"]),
              R"([{"manufacturer":"Avid","name":"EQ3 7-Band","version":"23.6.0","format":"AAX Native","instances":2},)"
              R"({"manufacturer":"FabFilter","name":"Pro-Q 3","version":"3.21","format":"AAX Native","instances":1}])");
    EXPECT_EQ(view["markers"], Json::array({"Intro", "Verse"}));
    // Differs from the open session only in the case of "music", which is enough to be refused.
    auto other = call_ipc(at, "protools_session_info", {{"path", "/music/Night Drive/Night Drive.ptx"}});
    EXPECT_EQ(other.status, 400);
    EXPECT_EQ(other.body, "Open this session in Pro Tools to see its tracks, media and plug-ins.");

    // Two files imported as one task that Pro Tools finishes.
    fake.answer(cmd::kImport, FakeReply::task("import-1"));
    // One queued status, already completed, so a single status request ends the task, as the count
    // below checks.
    fake.queue(cmd::kTaskStatus, {FakeReply::done(R"({"status":"TStatus_Completed"})")});
    EXPECT_TRUE(ok(at, "test_protools_import", {{"paths", {"/In/Kick.wav", "/In/Snare Top.wav"}}}).is_null());
    const std::vector<std::string> imports = fake.bodies_of(cmd::kImport);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_EQ(Json::parse(imports[0])["audio_data"]["file_list"], Json::array({"/In/Kick.wav", "/In/Snare Top.wav"}));
    EXPECT_EQ(fake.count(cmd::kTaskStatus), 1u);

    // Playback starts: one event, and none while the answer stays the same.
    answer_session("TS_TransportPlaying");
    // Starting after the found event skips the stopped state. The null check comes first because a
    // null session has no playing field to read.
    auto playing = events.wait_for_data(kLiveChanged, found->second, [](const Json& s) {
        return !s["protools"].is_null() && s["protools"]["playing"] == true;
    });
    ASSERT_TRUE(playing);
    const std::size_t asked = fake.count(cmd::kSessionPath);
    // Without this wait the loop below could run before another poll and pass with nothing
    // checked.
    ASSERT_TRUE(fake.wait_for_command(cmd::kSessionPath, asked + 2)) << "two more cycles";
    // Later events, if any, carry other parts of the live status: none may
    // be about Pro Tools.
    for (const auto& later : events.since(playing->second)) {
        if (later.name != kLiveChanged) continue;
        EXPECT_EQ(later.data["protools"], playing->first["protools"])
            << "an unchanged answer sends nothing: " << json_compact(later.data);
        EXPECT_EQ(later.data["protoolsError"], playing->first["protoolsError"]) << json_compact(later.data);
        // Guards against an event that keeps the session but drops Pro Tools from the running
        // programs.
        const Json& running = later.data["running"];
        EXPECT_TRUE(running.is_array() && std::ranges::find(running, Json("pro-tools")) != running.end())
            << json_compact(later.data);
    }

    // Its scripting service goes away while it runs: the reason is shown.
    fake.stop();
    auto failing = events.wait_for_data(kLiveChanged, playing->second,
                                        [](const Json& s) { return s["protoolsError"].is_string(); });
    ASSERT_TRUE(failing);
    // rfind from position 0 can match only at the very start, so this tests that the message
    // begins with "Pro Tools".
    EXPECT_EQ(failing->first["protoolsError"].get<std::string>().rfind("Pro Tools", 0), 0u);
    EXPECT_TRUE(failing->first["protools"].is_null());
    EXPECT_EQ(ok(at, "protools_info")["error"], failing->first["protoolsError"]);

    // Pro Tools quits: its part of the live status clears.
    pro_tools.reset();
    // Earlier events had a null error too, so the search must start after the failing one. The
    // service is still stopped here: it is the end of the process that clears the error.
    auto gone =
        events.wait_for_data(kLiveChanged, failing->second, [](const Json& s) { return s["protoolsError"].is_null(); });
    ASSERT_TRUE(gone);
    // The same answer as before Pro Tools started, so neither the session nor the error lingers.
    EXPECT_EQ(json_compact(ok(at, "protools_info")),
              R"({"running":false,"connected":false,"enabled":true,"error":null,"session":null})");
}

}  // namespace
}  // namespace tolvane
