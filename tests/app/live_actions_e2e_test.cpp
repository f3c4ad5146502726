// The assistant's actions as the front end meets them: the real
// executable's browser host with REAPER's real bridge script under the fake
// REAPER, and with the fake Pro Tools scripting service; new versions with
// their notes, files dropped into the project and onto a new track, new
// sessions in a project, and sessions handed to the desktop's program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/events.h"
#include "core/index/settings.h"
#include "tests/app/event_stream.h"
#include "tests/app/test_host.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/recording_opener.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/build_paths.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_protools.h"
#include "tests/support/fake_reaper.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
namespace cmd = ptsl::cmd;
using namespace std::chrono_literals;
using events::kLiveChanged;
using testing::EventStream;

// Sends commands to the running host over IPC and checks the answers against what they leave
// outside it: files on disk, index entries, notes and the requests the fakes received. The fixture
// puts one project in a library, and start() writes settings, launches the host and indexes that
// library. Where a test relies on an open session, it adds a process entry and waits for a
// live-changed event naming that session before sending the command, because the live status
// decides where the command goes. The last test launches its own process instead, to read raw
// reply bodies and add no library.
constexpr const char* kAlbumId = "0b4a1c2e-5d6f-4a70-8b91-c2d3e4f5a6b7";

class LiveActionsE2e : public ::testing::Test {
protected:
    // The project is on disk before a test body runs, so start() finds it when it indexes. A test
    // that needs other project data writes it again under the same name before calling start().
    LiveActionsE2e() { album = lib.project("Album", testing::sample_project_meta(kAlbumId, "Album")); }

    // Starts the host and indexes the library.
    void start(std::map<std::string, std::string> settings = {},
               const std::map<std::string, std::optional<std::string>>& env = {}) {
        fs::create_directories(home / "app.tolvane.desktop");
        {
            // Settings are stored before the host is launched, because the host opens the same
            // index when it comes up. The inner scope ends this Database first, so the test holds
            // none while the host runs.
            Database db = open_index_db(home / "app.tolvane.desktop" / "index.sqlite");
            for (const auto& [key, value] : settings) put_setting(db, key, value);
        }
        host = std::make_unique<testing::TestHost>(home.path(), env);
        // The stream needs the host's address, and add_library takes the stream, so the order is
        // host, stream, library. Once this returns, `events` also serves the tests as the place to
        // count and wait for live changes.
        events = std::make_unique<EventStream>(host->at());
        ASSERT_TRUE(events->connected());
        ASSERT_TRUE(host->add_library(*events, lib.root())) << host->errors();
    }

    // A desktop of the test's own, where only the test's recording program opens files.
    std::map<std::string, std::optional<std::string>> opener_env() const {
        std::map<std::string, std::optional<std::string>> env{{"XDG_DATA_DIRS", (home / "share").string()}};
        // std::nullopt marks a variable as having no value, which an empty string would not. With
        // a session bus or a display left in place, an opening could reach the real desktop of
        // whoever runs the tests.
        for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"}) env[name] = std::nullopt;
        return env;
    }

    // Members are built from top to bottom and destroyed in reverse. The library lies inside the
    // home folder, so `home` comes first; the stream goes before the host it listens to, and both
    // go before the folders they use.
    testing::TempDir home{"live-actions-e2e"};
    testing::LibraryBuilder lib{home / "Library"};
    fs::path album;
    std::unique_ptr<testing::TestHost> host;
    std::unique_ptr<EventStream> events;
};

TEST_F(LiveActionsE2e, ThroughReaperANewVersionWithItsNoteAndADropOnANewTrack) {
    const fs::path mix = lib.session("Album/Sessions/Mix.rpp");
    // The bridge is installed below without naming a folder, so REAPER's resource folder has to be
    // there already.
    fs::create_directories(home / "config" / "REAPER");
    start();
    const Json installed = host->ok("install_reaper_bridge");
    // Taken before the process and the fake REAPER appear: the wait below starts from this
    // position, so it misses no event they cause and ignores the earlier ones.
    const std::size_t before_reaper = events->size();
    testing::DawProcess reaper_program(testing::process_table(home.path()), "reaper");
    testing::FakeReaperScene scene;
    scene.project = testing::FakeReaperProject{};
    scene.project->name = "Mix.rpp";
    scene.project->file = mix.string();
    // The fake runs the startup script at the path the installation answered, so the test also
    // covers what the host wrote there.
    testing::FakeReaper reaper(home / "reaper-work", installed["startupPath"].get<std::string>(), scene);
    // The null check comes first because a status without REAPER has no project to look into.
    // Waiting for this exact path makes sure that save_version below acts on Mix.rpp.
    ASSERT_TRUE(events->wait_for_data(
        kLiveChanged, before_reaper,
        [&](const Json& s) { return !s["reaper"].is_null() && s["reaper"]["project"]["path"] == mix.string(); }))
        << host->errors() << reaper.errors();

    // The note goes in with a space at each end and is expected back from the index without them.
    // Mix.rpp has no version in its name, so the first new one is Mix_v001.rpp beside it.
    const Json saved = host->ok("live_action", {{"action", "save_version"}, {"args", {{"note", " rough balance "}}}});
    const fs::path version = mix.parent_path() / "Mix_v001.rpp";
    EXPECT_EQ(saved, Json::parse(R"({"ok":true,"message":"Saved Mix_v001","path":")" + version.string() + R"("})"));
    EXPECT_TRUE(fs::is_regular_file(version));
    EXPECT_TRUE(host->indexed(version));
    EXPECT_EQ(host->notes_of(version), std::vector<std::string>{"rough balance"});

    // A file dropped from outside: copied into the project, then onto a track.
    const fs::path kick = home.write_file("Downloads/kick.wav", "RIFF....WAVE");
    const Json dropped = host->ok("drop_on_assistant", {{"paths", {kick.string()}}});
    // An audio file is filed under Media; the Pro Tools test below drops a PDF, which goes to
    // References.
    const fs::path copy = album / "Media" / "kick.wav";
    EXPECT_EQ(dropped, Json::parse(Json::array({{{"file", kick.string()},
                                                 {"copiedTo", copy.string()},
                                                 {"onTrack", true},
                                                 {"message", "Filed in Media; on a new track in REAPER"}}})
                                       .dump()));
    EXPECT_TRUE(fs::is_regular_file(copy));
    EXPECT_TRUE(fs::is_regular_file(kick)) << "the dropped file stays where it was";
    // One insertion, and with the path of the copy: the track must refer to the file inside the
    // project, not to the one in Downloads.
    const auto inserted = reaper.calls_of("InsertMedia");
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].args[0], copy.string());
}

TEST_F(LiveActionsE2e, ThroughProToolsANewVersionWithItsNoteAndADropOnANewTrack) {
    testing::FakeProTools fake;
    const fs::path song = lib.file("Album/Sessions/Song/Song.ptx", "pro tools");
    // Both answers are in place before the host starts, since it may ask as soon as it knows the
    // address. Building the body with Json keeps the path correctly escaped.
    fake.answer(cmd::kSessionPath, testing::FakeReply::done(Json{{"session_path", {{"path", song.string()}}}}.dump()));
    fake.answer(cmd::kSessionName, testing::FakeReply::done(R"({"session_name":"Song"})"));
    // Pro Tools writes the new session where it was told to.
    fake.on_command(cmd::kSaveAs, [](const testing::SeenRequest& request) {
        // The file has to be written for real, because the test later expects it in the index. The
        // request gives folder and name apart and the name has no extension: Song_v001 becomes
        // Song_v001.ptx.
        const Json body = Json::parse(request.body);
        std::ofstream(fs::path(body["session_location"].get<std::string>()) /
                      (body["session_name"].get<std::string>() + ".ptx"))
            << "saved";
    });
    // The fake's address reaches the host through its settings, so it must be stored before the
    // launch; start() does that.
    start({{std::string(kSettingProtoolsAddress), fake.address()}});
    const std::size_t before = events->size();
    testing::DawProcess pro_tools(testing::process_table(home.path()), "Pro Tools");
    ASSERT_TRUE(events->wait_for_data(kLiveChanged, before, [&](const Json& s) {
        return !s["protools"].is_null() && s["protools"]["path"] == song.string();
    })) << host->errors();

    const Json saved = host->ok("live_action", {{"action", "save_version"}, {"args", {{"note", "comp vocals"}}}});
    const fs::path version = song.parent_path() / "Song_v001.ptx";
    // Here the message names the version alone, "Saved v001", where the REAPER route names the
    // whole file, "Saved Mix_v001".
    EXPECT_EQ(saved, Json::parse(R"({"ok":true,"message":"Saved v001","path":")" + version.string() + R"("})"));
    EXPECT_TRUE(host->indexed(version));
    EXPECT_EQ(host->notes_of(version), std::vector<std::string>{"comp vocals"});

    const fs::path notes = home.write_file("Downloads/lyrics.pdf", "%PDF");
    const Json dropped = host->ok("drop_on_assistant", {{"paths", {notes.string()}}});
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]["copiedTo"], (album / "References" / "lyrics.pdf").string());
    // onTrack follows the reply of the scripting service, not the kind of file: the fake accepts
    // this import, so even a PDF counts as placed.
    EXPECT_EQ(dropped[0]["onTrack"], true);
    EXPECT_EQ(dropped[0]["message"], "Filed in References; on a new track in Pro Tools");
    const auto imports = fake.bodies_of(cmd::kImport);
    ASSERT_EQ(imports.size(), 1u);
    EXPECT_NE(imports[0].find((album / "References" / "lyrics.pdf").string()), std::string::npos) << imports[0];
}

TEST_F(LiveActionsE2e, NewSessionsFromAChosenFileOrMadeByTheRunningProTools) {
    // Same project id as the fixture's, other audio format. It is written before start(), so the
    // host indexes 96000 Hz and 32 bits, the values checked in the creation request further down.
    ProjectMeta meta = testing::sample_project_meta(kAlbumId, "Album");
    meta.sample_rate = 96000;
    meta.bit_depth = 32;
    lib.project("Album", meta);
    const fs::path song = lib.file("Album/Sessions/Song/Song.ptx", "pro tools");
    testing::FakeProTools fake;
    // No session open in Pro Tools until the test opens one, whichever
    // programs called Pro Tools come and go meanwhile.
    fake.answer(cmd::kSessionPath, testing::FakeReply::failed("No session is open"));
    // The name stays answered throughout; only the path answer is swapped later, and that alone
    // turns "no session" into "session open".
    fake.answer(cmd::kSessionName, testing::FakeReply::done(R"({"session_name":"Song"})"));
    // Pro Tools makes a folder named after the new session, with the session in it.
    fake.on_command(cmd::kCreateSession, [](const testing::SeenRequest& request) {
        const Json body = Json::parse(request.body);
        const std::string name = body["session_name"];
        const fs::path folder = fs::path(body["session_location"].get<std::string>()) / name;
        fs::create_directories(folder);
        std::ofstream(folder / (name + ".ptx")) << "new";
    });
    // Set up before the host starts, as its environment points at this share folder. It is
    // registered for both types, whichever of them the desktop takes a session file for.
    const testing::RecordingOpener opener(home, home / "share", home / "config",
                                          {"text/plain", "application/octet-stream"});
    start({{std::string(kSettingProtoolsAddress), fake.address()}}, opener_env());
    const fs::path sessions = album / "Sessions";
    // `chosen` takes three forms below: a path to copy, null, and an empty string. With a session
    // open in Pro Tools, null and the empty string both lead to Pro Tools creating the session.
    const auto request = [](const Json& chosen, bool open) {
        return Json{{"projectId", kAlbumId},
                    {"unitFolder", nullptr},
                    {"daw", "pro-tools"},
                    {"template", chosen},
                    {"open", open}};
    };

    // A session of the user's own, taken from where it is: copied under the
    // project's name, indexed, and handed to the desktop to open.
    const fs::path chosen = home.write_file("My Templates/Empty Session.ptx", "empty session");
    // The name comes from the project and not from the template: "Empty Session.ptx" becomes
    // Album_v001.ptx. Song.ptx in the same project does not affect the number.
    const fs::path copy = sessions / "Album_v001.ptx";
    EXPECT_EQ(host->ok("new_session", request(chosen.string(), true)),
              (Json{{"path", copy.string()},
                    {"how", "template"},
                    {"message", "Started from your Pro Tools template"},
                    {"folder", sessions.string()},
                    {"opened", true}}));
    EXPECT_EQ(testing::TempDir::read_file(copy), "empty session");
    EXPECT_TRUE(host->indexed(copy));
    // The length asked for is that of the path plus one, for the newline ending the recorded line.
    EXPECT_EQ(opener.lines(copy.string().size() + 1), copy.string() + "\n");

    // No template and no session open in Pro Tools: nothing is made or opened.
    EXPECT_EQ(host->ok("new_session", request(nullptr, true)),
              (Json{{"path", nullptr},
                    {"how", "needs-template"},
                    {"message",
                     "Tolvane can't write Pro Tools files itself. Open Pro Tools and Tolvane creates the "
                     "session there, or choose an empty Pro Tools session to copy."},
                    {"folder", sessions.string()},
                    {"opened", false}}));
    EXPECT_EQ(fake.count(cmd::kCreateSession), 0u);

    // With a session open, Pro Tools makes the next one, at the project's
    // rate and depth, and has it open already.
    fake.answer(cmd::kSessionPath, testing::FakeReply::done(Json{{"session_path", {{"path", song.string()}}}}.dump()));
    const std::size_t before = events->size();
    testing::DawProcess pro_tools(testing::process_table(home.path()), "Pro Tools");
    ASSERT_TRUE(events->wait_for_data(kLiveChanged, before, [&](const Json& s) {
        return !s["protools"].is_null() && s["protools"]["path"] == song.string();
    })) << host->errors();
    // Album_v001.ptx is taken by the copy above, so the next is v002. It lies one folder deeper
    // than the copy, because Pro Tools makes a folder for its session.
    const fs::path made = sessions / "Album_v002" / "Album_v002.ptx";
    EXPECT_EQ(host->ok("new_session", request("", false)), (Json{{"path", made.string()},
                                                                 {"how", "pro-tools"},
                                                                 {"message", "Created in Pro Tools"},
                                                                 {"folder", sessions.string()},
                                                                 {"opened", true}}));
    EXPECT_TRUE(host->indexed(made));
    const auto creates = fake.bodies_of(cmd::kCreateSession);
    ASSERT_EQ(creates.size(), 1u);
    // The request must carry the project's format in the service's own terms: 96000 becomes
    // SR_96000 and 32 becomes Bit32Float. The location is the Sessions folder itself, as the
    // session's own folder is made by Pro Tools.
    const Json body = Json::parse(creates[0]);
    EXPECT_EQ(body["session_name"], "Album_v002");
    EXPECT_EQ(body["session_location"], sessions.string());
    EXPECT_EQ(body["sample_rate"], "SR_96000");
    EXPECT_EQ(body["bit_depth"], "Bit32Float");

    // Pro Tools refusing: its words, and nothing indexed.
    fake.answer(cmd::kCreateSession, testing::FakeReply::failed("Disk is full"));
    // v001 and v002 are both taken by now, so v003 is the name this attempt would have used and
    // the one that must stay out of the index.
    EXPECT_EQ(testing::ipc_refused(host->at(), "new_session", request(nullptr, false)), "Pro Tools: Disk is full");
    EXPECT_FALSE(host->indexed(sessions / "Album_v003" / "Album_v003.ptx"));
}

TEST_F(LiveActionsE2e, SessionsGoToTheDesktopsProgramAndNothingElseDoes) {
    // A desktop whose only program for plain files writes what it was given.
    const testing::RecordingOpener opener(home, home / "share", home / "config",
                                          {"text/plain", "application/octet-stream", "application/x-shellscript"});
    // If the path went through a shell on its way to the program, the `$(...)` in the name would
    // run and leave a file named pwned. The spaces also show that the path arrives as one
    // argument.
    const fs::path set = lib.file("Album/Sessions/Beat $(touch pwned).als", "live set");
    // The desktop above has a program for shell scripts, so a script handed over would be opened.
    // The refusal therefore has to come from the application itself.
    const fs::path script = lib.file("Album/Sessions/run.sh", "#!/bin/sh\ntouch pwned\n");
    auto options = testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
    // Merged entry by entry, so the other variables in the host's options stay as they are.
    for (const auto& [name, value] : opener_env()) options.env[name] = value;
    testing::TolvaneProcess process(options);
    const auto at = testing::read_host_address(process);

    EXPECT_EQ(testing::call_ipc(at, "open_session", {{"path", script.string()}}).body,
              "run.sh isn't a DAW session, so Tolvane won't open it.");
    // The name ends in .als, so it passes as a session and only the missing file can be the reason
    // for the refusal.
    EXPECT_EQ(testing::call_ipc(at, "open_session", {{"path", (lib / "Album/Gone.als").string()}}).body,
              "That session no longer exists on disk");
    // A success arrives as JSON, hence the quotes inside the expected body, while the two refusals
    // above arrive as plain text.
    EXPECT_EQ(testing::call_ipc(at, "open_session", {{"path", set.string()}}).body, "\"Opening\u2026\"");
    EXPECT_EQ(opener.lines(set.string().size() + 1), set.string() + "\n");
    // Checked after the opener has recorded its line, so the opening has already happened. A
    // command run by mistake could have left its file in the home folder or beside the sessions.
    EXPECT_FALSE(fs::exists(home / "pwned"));
    EXPECT_FALSE(fs::exists(lib / "Album" / "Sessions" / "pwned"));
}

}  // namespace
}  // namespace tolvane
