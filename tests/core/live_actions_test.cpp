// Where a live action goes (REAPER, Pro Tools or a linked DAW, and which
// link and path), and the actions carried out in Pro Tools against the fake
// scripting service.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "base/json.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/live/action_route.h"
#include "core/live/protools_actions.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/live_records.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/fake_protools.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
namespace cmd = ptsl::cmd;
using testing::failure_text;
using testing::FakeProTools;
using testing::FakeReply;
using testing::linked_session;
using testing::protools_session;
using testing::reaper_status;

// The order of preference is REAPER with an open project, then Pro Tools, then the links. A bridge
// that answers without a project is passed over, since there is nothing in it to act on.
TEST(ActionRoute, ReaperWithAProjectThenProToolsThenTheLinks) {
    const ProToolsSession session = protools_session("/p/Song.ptx");
    struct Case {
        const char* what;
        std::optional<BridgeStatus> reaper;
        std::optional<ProToolsSession> protools;
        ActionRoute route;
    };
    const Case cases[] = {
        {"REAPER wins over Pro Tools", reaper_status("/m/Mix.rpp"), session, ReaperRoute{}},
        {"REAPER alone", reaper_status("/m/Mix.rpp"), std::nullopt, ReaperRoute{}},
        {"a bridge without a project does not count", reaper_status(), session, ProToolsRoute{session}},
        {"Pro Tools alone", std::nullopt, session, ProToolsRoute{session}},
        {"neither", reaper_status(), std::nullopt, ConnectionRoute{}},
    };
    for (const auto& c : cases) {
        LiveState live;
        live.reaper = c.reaper;
        live.protools = c.protools;
        // A link is present in every case, so the first four also show that it does not outrank
        // REAPER or Pro Tools.
        live.connected.push_back(linked_session("ardour", "/a/S.ardour"));
        EXPECT_EQ(choose_action_route(live), c.route) << c.what;
    }
}

// Builds an active session from the three fields that routing depends on here; the others keep
// their defaults.
ActiveSession active(std::string daw, std::string path, bool confident) {
    ActiveSession session;
    session.daw = std::move(daw);
    session.path = std::move(path);
    session.confident = confident;
    return session;
}

// The active session picks the link and its certainty picks the path. With both DAWs linked and
// Audacity active at Other.aup3, a sure session gives that path, while an unsure one gives T.aup3,
// the path the link itself reports.
TEST(ActionRoute, TheLinkAndSessionOfAnActionThroughALink) {
    const ConnectedSession ardour = linked_session("ardour", "/a/S.ardour");
    const ConnectedSession audacity = linked_session("audacity", "/u/T.aup3");
    struct Case {
        const char* what;
        std::vector<ConnectedSession> connected;
        std::optional<ActiveSession> active;
        // Empty when nothing is linked, even if an active session is known for sure: without a
        // link there is no way to reach the DAW.
        std::optional<DawTarget> target;
    };
    const Case cases[] = {
        {"nothing linked", {}, active("ardour", "/a/S.ardour", true), std::nullopt},
        {"the active session's DAW, with its sure path",
         {ardour, audacity},
         active("audacity", "/u/Other.aup3", true),
         DawTarget{"audacity", "/u/Other.aup3"}},
        {"an unsure active session gives the link's path",
         {ardour, audacity},
         active("audacity", "/u/Other.aup3", false),
         DawTarget{"audacity", "/u/T.aup3"}},
        {"the active DAW has no link: the first link with its own path",
         {ardour},
         active("audacity", "/u/T.aup3", true),
         DawTarget{"ardour", "/a/S.ardour"}},
        {"no active session: the first link", {audacity, ardour}, std::nullopt, DawTarget{"audacity", "/u/T.aup3"}},
    };
    for (const auto& c : cases) {
        LiveContext context;
        context.connected = c.connected;
        context.active = c.active;
        EXPECT_EQ(choose_daw_target(context), c.target) << c.what;
    }
}

// The name comes from the active session, then from the first running DAW, and falls back to "your
// DAW". Being unsure of the session does not matter here, as the text only names a program and
// acts on no file.
TEST(ActionRoute, NothingLinkedNamesTheDawTheUserWorksIn) {
    struct Case {
        const char* what;
        std::optional<ActiveSession> active;
        std::vector<std::string> running;
        // The display name expected in the message, where `active` and `running` hold keys such as
        // "ableton".
        std::string daw;
    };
    const Case cases[] = {
        {"the active session's DAW", active("ableton", "/l/Set.als", false), {"reaper"}, "Ableton Live"},
        {"else the first running DAW", std::nullopt, {"bitwig", "reaper"}, "Bitwig Studio"},
        {"an active session of no known DAW", active("", "/x/file", false), {"audacity"}, "Audacity"},
        {"nothing known", std::nullopt, {}, "your DAW"},
        {"a running key that is no DAW", std::nullopt, {"nope"}, "your DAW"},
    };
    for (const auto& c : cases) {
        LiveContext context;
        context.active = c.active;
        context.running = c.running;
        EXPECT_EQ(no_connection_text(context),
                  fmt::format("No DAW is connected. Open a session in {}, and connect it from Settings if you haven't.",
                              c.daw))
            << c.what;
    }
}

// The `path` key is written even when there is no path, so a reader of the JSON can rely on
// finding it.
TEST(ActionRoute, ResultAnswersPathAsNullWhenAbsent) {
    EXPECT_EQ(json_compact(Json(ActionResult{true, "Saved", std::nullopt})),
              R"({"ok":true,"message":"Saved","path":null})");
    EXPECT_EQ(json_compact(Json(ActionResult{true, "Saved v002", "/p/S_v002.ptx"})),
              R"({"ok":true,"message":"Saved v002","path":"/p/S_v002.ptx"})");
}

// `fake` is declared before `client` because the client connects to its address. It also outlives
// the client, as members are destroyed in reverse order.
class ProToolsActions : public ::testing::Test {
protected:
    FakeProTools fake;
    ptsl::PtslClient client{fake.address(), testing::test_ptsl_timings()};
    testing::TempDir dir{"pt-actions"};

    ProToolsSession session_at(const fs::path& file) { return protools_session(file.string()); }

    // The bodies sent for `command`, in order.
    std::vector<Json> bodies(int command) {
        std::vector<Json> out;
        for (const auto& seen : fake.requests()) {
            // A request without a body is kept as null, since parsing an empty string would throw
            // and skipping it would make the count of requests wrong.
            if (seen.command == command) out.push_back(seen.body.empty() ? Json(nullptr) : Json::parse(seen.body));
        }
        return out;
    }
};

// The new number is one above the highest found in the folder, whatever the entry's type or letter
// case. With v003 open, v007 on a .wav and v010 on a folder, the result is v011. Nothing numbered
// gives v001, and v999 grows to v1000 instead of wrapping.
TEST_F(ProToolsActions, NewVersionCountsEveryEntryOfTheFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> folders;
        std::string open;
        std::string name;
    };
    const Case cases[] = {
        {"only the session", {"Song.ptx"}, {}, "Song.ptx", "Song_v001"},
        {"any kind, any case, any extension",
         {"Song_v003.ptx", "song_v007.wav"},
         {"Song_v010"},
         "Song_v003.ptx",
         "Song_v011"},
        {"four digits", {"Mix v999.ptx"}, {}, "Mix v999.ptx", "Mix_v1000"},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, because files left from an earlier case would raise the
        // next number.
        testing::TempDir folder{"pt-version"};
        for (const auto& f : c.files) folder.write_file(f, "x");
        for (const auto& d : c.folders) folder.make_dir(d);
        // Cleared so that the check for exactly one save below counts this case alone.
        fake.clear_requests();
        const ActionResult result = run_protools_action(client, session_at(folder / c.open), "save_version", {});
        // Takes the digits after the last 'v', so "Song_v011" gives "011", and the message is
        // expected to keep the leading zeros.
        const std::string number = c.name.substr(c.name.rfind('v') + 1);
        EXPECT_EQ(result, (ActionResult{true, "Saved v" + number, (folder / (c.name + ".ptx")).string()})) << c.what;
        const auto sent = bodies(cmd::kSaveAs);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        // Both sides are compared as parsed JSON, so spacing and key order in the text sent do not
        // matter.
        EXPECT_EQ(sent[0], Json::parse(ptsl::save_as_body(c.name, folder.path().string()).dump())) << c.what;
    }
}

// A version number depends on what is in the folder, so without a readable folder the action must
// fail before anything reaches Pro Tools. A bare "Song.ptx" has no folder part, and the second
// path names a folder that does not exist.
TEST_F(ProToolsActions, NewVersionWithoutAFolderSendsNothing) {
    struct Case {
        const char* what;
        std::string path;
        std::string error;
    };
    const Case cases[] = {
        {"no folder", "Song.ptx", "No session folder"},
        {"a folder that is gone", (dir / "gone" / "Song.ptx").string(), "No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string text =
            failure_text([&] { run_protools_action(client, protools_session(c.path), "save_version", {}); });
        // Only part of the text is looked for, so the message may say more around it.
        EXPECT_NE(text.find(c.error), std::string::npos) << c.what << ": " << text;
    }
    EXPECT_EQ(fake.count(cmd::kSaveAs), 0u);
}

TEST_F(ProToolsActions, MarkersSavesImportsAndPings) {
    const ProToolsSession session = session_at(dir.write_file("Song.ptx", "x"));
    // These three replies are used up in order by the three marker cases below, so those cases
    // must keep their order. They give a usable in-time, none at all, and one of the wrong type;
    // the last two place the marker at "0".
    fake.queue(cmd::kTimelineSelection, {FakeReply::done(R"({"in_time":"00:00:12:00"})"), FakeReply::done("{}"),
                                         FakeReply::done(R"({"in_time":7})")});
    struct Case {
        const char* what;
        std::string action;
        ActionArgs args;
        std::string message;
        int command;
        Json body;  // of the last command sent
    };
    const Case cases[] = {
        {"a named marker at the selection",
         "add_marker",
         {{"name", "  Chorus"}},
         "Memory location added",
         cmd::kAddMemoryLocation,
         Json::parse(ptsl::add_memory_location_body("  Chorus", "00:00:12:00").dump())},
        {"an empty name stays empty; no in-time places it at 0",
         "add_marker",
         {{"name", ""}},
         "Memory location added",
         cmd::kAddMemoryLocation,
         Json::parse(ptsl::add_memory_location_body("", "0").dump())},
        {"no name is Note; a number is no in-time",
         "add_marker",
         {},
         "Memory location added",
         cmd::kAddMemoryLocation,
         Json::parse(ptsl::add_memory_location_body("Note", "0").dump())},
        {"save", "save", {{"note", "ignored"}}, "Saved", cmd::kSave, nullptr},
        {"media on a new track",
         "insert_media",
         {{"path", "/a/kick.wav"}},
         "Imported to a new track",
         cmd::kImport,
         Json::parse(ptsl::import_body({"/a/kick.wav"}).dump())},
        {"ping without a session still answers", "ping", {}, "Pro Tools answered", cmd::kSessionPath, nullptr},
    };
    // Ping asks for the session path, and even a refusal shows that Pro Tools is there to answer,
    // so the action still succeeds.
    fake.answer(cmd::kSessionPath, FakeReply::failed("No Session is open"));
    for (const auto& c : cases) {
        const ActionResult result = run_protools_action(client, session, c.action, c.args);
        EXPECT_EQ(result, (ActionResult{true, c.message, std::nullopt})) << c.what;
        // Requests are not cleared between cases, so the newest body, at the back, is the one that
        // belongs to this case.
        const auto sent = bodies(c.command);
        ASSERT_FALSE(sent.empty()) << c.what;
        // A null body in the table means that only the sending of the command is checked, not what
        // it carried.
        if (!c.body.is_null()) {
            EXPECT_EQ(sent.back(), c.body) << c.what;
        }
    }
}

// Action names must match exactly, including case. An error from Pro Tools reaches the caller with
// "Pro Tools: " in front, so it can be told from an unknown action.
TEST_F(ProToolsActions, FailuresAndUnknownActions) {
    const ProToolsSession session = session_at(dir.write_file("Song.ptx", "x"));
    fake.answer(cmd::kSave, FakeReply::failed("disk full"));
    fake.answer(cmd::kTimelineSelection, FakeReply::failed("no selection"));
    struct Case {
        const char* what;
        std::string action;
        std::string error;
    };
    const Case cases[] = {
        {"REAPER's own action", "open_project", "Unknown action open_project"},
        {"case matters", "Save", "Unknown action Save"},
        {"Pro Tools refuses", "save", "Pro Tools: disk full"},
        {"the selection fails: no marker", "add_marker", "Pro Tools: no selection"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_text([&] { run_protools_action(client, session, c.action, {}); }), c.error) << c.what;
    }
    // A failed selection request stops the action. That differs from a reply without an in-time,
    // which still places a marker at 0.
    EXPECT_EQ(fake.count(cmd::kAddMemoryLocation), 0u);
}

}  // namespace
}  // namespace tolvane
