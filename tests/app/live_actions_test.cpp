// The live actions, opening a session and files dropped on the assistant in
// a running application whose Pro Tools client talks to the fake scripting
// service and whose bridges are answered by scripted bridge scripts.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/browse/notes.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/events.h"
#include "platform/shell/desktop_open.h"
#include "tests/app/app_fixture.h"
#include "tests/fixtures/live_records.h"
#include "tests/support/fake_bridge_script.h"
#include "tests/support/fake_protools.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
namespace cmd = ptsl::cmd;
using testing::FakeBridgeScript;
using testing::FakeProTools;
using testing::FakeReply;
using testing::linked_session;
using testing::protools_session;
using testing::reaper_status;

// Calls live_action, open_session and drop_on_assistant inside the test's own process and checks
// where each one goes. The tests write the live status directly, so there is no poll to wait for.
// Most are tables: each row starts from an empty LiveState, sets one situation, makes the call and
// compares the answer or error. What the scripted bridges, the fake Pro Tools and the desktop
// override recorded then shows which route was taken, and index-changed events are compared before
// and after. The constant is the error for a state where no DAW is linked and none is running to
// be named.
constexpr const char* kNoDaw =
    "No DAW is connected. Open a session in your DAW, and connect it from Settings if you haven't.";

class LiveActionsApp : public ::testing::Test {
protected:
    // Declared before the application, whose state is given the fake's address in the constructor.
    // It is also destroyed after it, so the address stays answered as long as the application
    // lives.
    FakeProTools fake;
    // The constructor below gives the application its state itself, because that state must hold
    // the fake's address.
    testing::AppFixture fx{false};

    LiveActionsApp() {
        // The database is opened first and then moved into the state, which owns it from there on;
        // tests reach it through state().db.
        Database db = open_index_db(fx.home() / "index.sqlite");
        fx.app()->manage(std::make_unique<AppState>(AppPaths::in(fx.home().path()), std::move(db), fake.address()));
        // The client gets the test timings before the first call, so that no call runs with the
        // usual ones.
        state().ptsl.with([](ptsl::PtslClient& c) { c.timings = testing::test_ptsl_timings(); });
    }

    AppState& state() { return fx.app()->state(); }
    // Live's bridge folder is built from the data folder, while REAPER's is a field of the state.
    // As the two differ, each scripted bridge sees its own commands only.
    fs::path ableton_bridge() { return state().data_dir / "bridge" / "ableton"; }

    void live(const std::function<void(LiveState&)>& write) { state().live.with(write); }

    platform::CommandAnswer action(const std::string& name, Json args = Json::object()) {
        return fx.call("live_action", Json{{"action", name}, {"args", std::move(args)}});
    }

    // Counts from the start of the fixture, so tests take a number before the call and compare the
    // difference.
    std::size_t index_events() {
        std::size_t n = 0;
        for (const auto& e : fx.shell().events()) n += e.event == events::kIndexChanged;
        return n;
    }

    // Answers every request with ok and its action line as the message.
    static std::optional<std::string> echo(const std::string& id, const std::string& command) {
        // A command is lines of key=value with the action first: "action=save\nnote=n\n" is
        // answered with the message "action=save". The path added to each reply lets a test tell a
        // route that passes it on from one that drops it.
        return FakeBridgeScript::result(id, true, command.substr(0, command.find('\n')), R"("path":"/x/ignored")");
    }
};

TEST_F(LiveActionsApp, EachActionGoesWhereTheLiveStatusPoints) {
    const fs::path song = fx.home().write_file("pt/Song.ptx", "x");
    // Both bridges answer during the whole table, so a command sent down the wrong route would be
    // recorded by the other one.
    FakeBridgeScript reaper(state().reaper_bridge_dir, echo);
    FakeBridgeScript ableton(ableton_bridge(), echo);
    struct Case {
        const char* what;
        std::function<void(LiveState&)> status;
        std::string action;
        std::optional<std::string> message;  // none: fails with `error`
        std::string error;
    };
    const ProToolsSession pt = protools_session(song.string());
    // Many rows use the same action, save, so that the status alone decides the outcome. The rows
    // with a connected session but no link behind it check that each kind of DAW fails with its
    // own message. The last one, of a kind with no link at all, is named by its key, "bitwig".
    const Case cases[] = {
        {"REAPER with a project wins over Pro Tools",
         [&](LiveState& l) {
             l.reaper = reaper_status("/m/Mix.rpp");
             l.protools = pt;
         },
         "save", "action=save", ""},
        {"a REAPER bridge without a project: Pro Tools",
         [&](LiveState& l) {
             l.reaper = reaper_status();
             l.protools = pt;
         },
         "save", "Saved", ""},
        {"Pro Tools does not take REAPER's actions", [&](LiveState& l) { l.protools = pt; }, "open_project",
         std::nullopt, "Unknown action open_project"},
        {"nothing engaged and nothing linked", [](LiveState&) {}, "save", std::nullopt, kNoDaw},
        {"nothing linked names the running DAW", [](LiveState& l) { l.running = {"ardour"}; }, "save", std::nullopt,
         "No DAW is connected. Open a session in Ardour / Mixbus, and connect it from Settings if you haven't."},
        {"Live takes a ping through its bridge",
         [](LiveState& l) { l.connected = {linked_session("ableton", "/l/Set.als")}; }, "ping", "action=ping", ""},
        {"Live saves only from its own menu",
         [](LiveState& l) { l.connected = {linked_session("ableton", "/l/Set.als")}; }, "save", std::nullopt,
         "Live can't do that from Tolvane; use Live's own menu."},
        {"Ardour without its OSC link", [](LiveState& l) { l.connected = {linked_session("ardour", "/a/S.ardour")}; },
         "ping", std::nullopt, "Ardour isn't connected over OSC"},
        {"Audacity without its pipe", [](LiveState& l) { l.connected = {linked_session("audacity", "/u/T.aup3")}; },
         "save", std::nullopt, "Audacity's scripting pipe isn't connected"},
        {"Resolve without its helper", [](LiveState& l) { l.connected = {linked_session("resolve", "/r/P.drp")}; },
         "save", std::nullopt, "Resolve isn't connected"},
        {"a DAW with no link of its kind",
         [](LiveState& l) { l.connected = {linked_session("bitwig", "/b/B.bwproject")}; }, "save", std::nullopt,
         "bitwig has no live connection"},
    };
    for (const auto& c : cases) {
        live([&](LiveState& l) {
            // Starting from an empty state keeps rows apart. Without it, the Pro Tools session of
            // an earlier row would still take the save in the row where nothing is engaged.
            l = LiveState{};
            c.status(l);
        });
        // Each row passes a note, even where the action has no use for one, so the recorded
        // commands show that arguments reach the bridge as lines of their own.
        const auto answer = action(c.action, {{"note", "n"}});
        if (c.message) {
            ASSERT_TRUE(answer.ok) << c.what << ": " << answer.error;
            EXPECT_EQ(answer.value["message"], *c.message) << c.what;
            EXPECT_EQ(answer.value["ok"], true) << c.what;
        } else {
            EXPECT_EQ(answer.error, c.error) << c.what;
        }
    }
    // The REAPER route answers the reply's path; Live's never carries one.
    ASSERT_FALSE(reaper.commands().empty());
    EXPECT_EQ(reaper.commands().front(), "action=save\nnote=n\n");
    // Two rows have Live connected, but one command arrives: save is refused before anything is
    // written to the bridge, and ping goes through.
    ASSERT_EQ(ableton.commands().size(), 1u);
    EXPECT_EQ(ableton.commands().front(), "action=ping\nnote=n\n");
    live([](LiveState& l) { l.connected = {linked_session("ableton", "/l/Set.als")}; });
    // The scripted reply carries "/x/ignored" as its path, yet the answer's path is null, so the
    // Live route must drop it.
    EXPECT_EQ(action("add_marker", {{"name", "Drop"}}).value["path"], nullptr);
}

TEST_F(LiveActionsApp, ANewVersionInProToolsCarriesItsNoteIntoTheIndex) {
    // The open session is version 2, so the new one must be Song_v003.ptx in the same folder.
    const fs::path song = fx.home().write_file("pt/Song_v002.ptx", "x");
    live([&](LiveState& l) { l.protools = protools_session(song.string()); });
    const fs::path made = song.parent_path() / "Song_v003.ptx";
    struct Case {
        const char* what;
        std::string note;
        std::size_t notes;
    };
    // The order of the rows matters. The fake writes no file for a save, so both rows arrive at
    // v003 and share one path in the index. The row without a note has to come first, while there
    // is still nothing to find under that path.
    for (const Case& c : {Case{"a note of spaces is no note", "   ", 0}, Case{"a note, trimmed", "  vocal up ", 1}}) {
        const std::size_t before = index_events();
        const auto answer = action("save_version", {{"note", c.note}});
        ASSERT_TRUE(answer.ok) << c.what << ": " << answer.error;
        // Compared as text, so the order of the fields is checked along with their values.
        EXPECT_EQ(json_compact(answer.value), R"({"ok":true,"message":"Saved v003","path":")" + made.string() + R"("})")
            << c.what;
        // The index event is sent once per save, whether or not a note came with it.
        EXPECT_EQ(index_events(), before + 1) << c.what;
        const auto notes = state().db.with([&](Database& db) { return session_notes(db, {made.string()}); });
        ASSERT_EQ(notes.size(), c.notes) << c.what;
    }
    // Read again after the loop, when the one note left is the second row's: "  vocal up " has
    // lost its spaces, and without a tag in the call the tag is empty, not an empty string.
    const auto notes = state().db.with([&](Database& db) { return session_notes(db, {made.string()}); });
    EXPECT_EQ(notes.front().body, "vocal up");
    EXPECT_EQ(notes.front().tag, std::nullopt);
    // A failed save files nothing and sends nothing.
    fake.answer(cmd::kSaveAs, FakeReply::failed("disk full"));
    // Taken anew, since the two saves above have already sent events of their own.
    const std::size_t before = index_events();
    EXPECT_EQ(action("save_version", {{"note", "again"}}).error, "Pro Tools: disk full");
    EXPECT_EQ(index_events(), before);
}

TEST_F(LiveActionsApp, OpeningASessionTakesTheWayItsDawOffers) {
    std::vector<std::string> opened;
    // Stands in for the desktop while it is in scope: it records the operation and the path, and
    // no program is started. `opened` is captured by reference and so is declared before it.
    platform::ScopedDesktopOpenOverride watch(
        [&](const std::string& operation, const fs::path& path) { opened.push_back(operation + " " + path.string()); });
    const fs::path ptx = fx.home().write_file("s/Song.ptx", "x");
    const fs::path rpp = fx.home().write_file("s/Mix.rpp", "x");
    const fs::path als = fx.home().write_file("s/Set.als", "x");
    // A Logic session is a folder, as is "Plain" below. The pair shows that a folder is accepted
    // by its extension and not refused for being a folder.
    const fs::path logic = fx.home().make_dir("s/Tune.logicx");
    const fs::path script = fx.home().write_file("s/run.sh", "#!/bin/sh\n");
    const fs::path entry = fx.home().write_file("s/app.desktop", "[Desktop Entry]\n");
    const fs::path folder = fx.home().make_dir("s/Plain");
    // Succeeds only for a command that mentions Mix.rpp. Any other project is refused, which the
    // second half of the test uses with Other.rpp.
    FakeBridgeScript reaper(state().reaper_bridge_dir, [](const std::string& id, const std::string& command) {
        return FakeBridgeScript::result(id, command.find("Mix.rpp") != std::string::npos, "");
    });
    struct Case {
        const char* what;
        std::function<void(LiveState&)> status;
        fs::path path;
        std::string answer;  // or the error
        bool desktop;        // handed to the desktop
    };
    const auto pro_tools_runs = [](LiveState& l) { l.running = {"pro-tools"}; };
    // A status without a project: the bridge reporting is enough for opening a file, unlike the
    // actions above, which need a project to go to REAPER.
    const auto reaper_reports = [](LiveState& l) { l.reaper = reaper_status(); };
    const Case cases[] = {
        {"Pro Tools opens its session", pro_tools_runs, ptx, "Opened in Pro Tools", false},
        {"Pro Tools not running", [](LiveState&) {}, ptx, "Opening\u2026", true},
        {"REAPER opens its project, even with none open", reaper_reports, rpp, "Opened in REAPER", false},
        {"REAPER's bridge not reporting", [](LiveState&) {}, rpp, "Opening\u2026", true},
        {"another DAW's set, whatever runs", pro_tools_runs, als, "Opening\u2026", true},
        {"a session bundle", [](LiveState&) {}, logic, "Opening\u2026", true},
        {"gone", pro_tools_runs, fx.home() / "s" / "Gone.ptx", "That session no longer exists on disk", false},
        {"a script", [](LiveState&) {}, script, "run.sh isn't a DAW session, so Tolvane won't open it.", false},
        {"a desktop entry", [](LiveState&) {}, entry, "app.desktop isn't a DAW session, so Tolvane won't open it.",
         false},
        {"a plain folder", [](LiveState&) {}, folder, "Plain isn't a DAW session, so Tolvane won't open it.", false},
    };
    for (const auto& c : cases) {
        live([&](LiveState& l) {
            l = LiveState{};
            c.status(l);
        });
        // The override records across rows, so the list is emptied to hold this row's openings
        // alone.
        opened.clear();
        const auto answer = fx.call("open_session", Json{{"path", c.path.string()}});
        // Success and failure share one column in the table, so whichever text the call gave is
        // compared.
        EXPECT_EQ(answer.ok ? answer.value.get<std::string>() : answer.error, c.answer) << c.what;
        EXPECT_EQ(opened, c.desktop ? std::vector<std::string>{"open " + c.path.string()} : std::vector<std::string>{})
            << c.what;
    }
    // Pro Tools was running in three rows and was asked once. Another DAW's set goes to the
    // desktop, and a missing file is refused before Pro Tools hears of it.
    EXPECT_EQ(fake.count(cmd::kOpenSession), 1u);

    // Pro Tools failing, and REAPER refusing, hand the file to the desktop.
    fake.answer(cmd::kOpenSession, FakeReply::failed("cannot open"));
    const fs::path other_rpp = fx.home().write_file("s/Other.rpp", "x");
    // The two lambdas have different types, so each is wrapped in std::function; otherwise the
    // pairs could not stand in one list.
    for (const auto& [path, status] : {std::pair{ptx, std::function<void(LiveState&)>(pro_tools_runs)},
                                       std::pair{other_rpp, std::function<void(LiveState&)>(reaper_reports)}}) {
        live([&](LiveState& l) {
            l = LiveState{};
            status(l);
        });
        opened.clear();
        // The fallback looks to the caller like an ordinary desktop opening: same answer, and no
        // trace of the failure.
        EXPECT_EQ(fx.call("open_session", Json{{"path", path.string()}}).value, "Opening\u2026") << path;
        EXPECT_EQ(opened, std::vector<std::string>{"open " + path.string()});
    }
}

TEST_F(LiveActionsApp, DropsNeedASessionTheApplicationIsSureOf) {
    struct Case {
        const char* what;
        std::function<void(LiveState&)> status;
        std::string error;
    };
    // Each row offers less than a session reported by a DAW. In the last one the selected file is
    // a REAPER project, yet the message names Ableton Live, because the name comes from the first
    // entry in `running` and not from the selection.
    const Case cases[] = {
        {"no session", [](LiveState&) {}, "Open a session first, then drop files here."},
        {"a selection in the main window is never sure, none running",
         [](LiveState& l) {
             l.ui_focus = UiFocus{std::nullopt, "/m/Mix.rpp"};
         },
         "Tolvane can't tell which project is open in your DAW. Save it once, then drop the files again."},
        {"named by the first running DAW",
         [](LiveState& l) {
             l.ui_focus = UiFocus{std::nullopt, "/m/Mix.rpp"};
             l.running = {"ableton", "reaper"};
         },
         "Tolvane can't tell which project is open in Ableton Live. Save it once, then drop the files again."},
    };
    for (const auto& c : cases) {
        live([&](LiveState& l) {
            l = LiveState{};
            c.status(l);
        });
        // The list of files is empty, so the error can only come from the check of the live
        // status, which must happen before the files are looked at.
        EXPECT_EQ(fx.call("drop_on_assistant", Json{{"paths", Json::array()}}).error, c.error) << c.what;
    }
}

TEST_F(LiveActionsApp, DropsOnAProToolsSessionOutsideTheLibraryGoOnTracksFromWhereTheyLie) {
    // The session exists in the live status alone and belongs to no project, so there is no folder
    // to copy a dropped file into.
    live([](LiveState& l) { l.protools = protools_session("/elsewhere/Loose.ptx"); });
    const fs::path kick = fx.home().write_file("drops/kick.wav", "RIFF");
    const fs::path snare = fx.home().write_file("drops/snare.wav", "RIFF");
    const fs::path folder = fx.home().make_dir("drops/more");
    // Replies are used in order: the first import, kick, succeeds and the second, snare, fails. A
    // folder must not cause an import, or it would use up the reply meant for snare.
    fake.queue(cmd::kImport, {FakeReply::done(), FakeReply::failed("unsupported file")});
    const std::size_t before = index_events();
    // The folder stands between the two files to show that it stops nothing: snare after it is
    // still tried.
    const auto answer = fx.call("drop_on_assistant", Json{{"paths", {kick.string(), folder.string(), snare.string()}}});
    ASSERT_TRUE(answer.ok) << answer.error;
    // The message joins what happened to the filing and what happened on the track with "; ". One
    // file failing does not fail the call; its reason is given in its own entry.
    const std::string not_filed = "Not filed: this session isn't in a Tolvane project";
    EXPECT_EQ(answer.value,
              Json::parse(Json::array({
                                          {{"file", kick.string()},
                                           {"copiedTo", nullptr},
                                           {"onTrack", true},
                                           {"message", not_filed + "; on a new track in Pro Tools"}},
                                          {{"file", folder.string()},
                                           {"copiedTo", nullptr},
                                           {"onTrack", false},
                                           {"message", "Folders can't be filed here; drop the files inside it"}},
                                          {{"file", snare.string()},
                                           {"copiedTo", nullptr},
                                           {"onTrack", false},
                                           {"message", not_filed + "; Pro Tools: unsupported file"}},
                                      })
                              .dump()));
    EXPECT_EQ(fake.count(cmd::kImport), 2u);
    // One event for the whole drop, not one for each file, and it is sent although nothing was
    // copied.
    EXPECT_EQ(index_events(), before + 1);
}

}  // namespace
}  // namespace tolvane
