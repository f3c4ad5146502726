// The Resolve helper for real: our script runs under python3 against a stub
// of Resolve's scripting module in a temporary Modules folder, and the
// request side is checked against a small scripted helper that shows the
// exact bytes it received.
#include <gtest/gtest.h>

#include "core/connect/resolve/resolve_helper.h"
#include "platform/python.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/fake_resolve.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::failure_text;
using testing::FakeResolve;

// An upper limit, not a delay: a wait ends as soon as the line arrives, so a generous value costs
// time only when something fails.
constexpr auto kHelperPatient = std::chrono::milliseconds(20s);
// For a request that is expected to get no answer, where the full time is spent on each run.
constexpr auto kHelperShort = std::chrono::milliseconds(300ms);

// Throws when there is no interpreter, so the tests that need one fail with a clear reason instead
// of being skipped.
std::filesystem::path python() {
    const auto found = platform::find_python();
    if (!found) throw Error("the tests need python3 on PATH");
    return *found;
}

// Runs the real helper script against the stub. The test sets a scene, sends a request through the
// helper, then checks the reply and, where it matters, the calls the stub recorded.
class ResolveHelperScript : public ::testing::Test {
protected:
    // Declared first because the two members below build their paths from it; it is also destroyed
    // last, after them.
    testing::TempDir dir{"resolve-helper"};
    FakeResolve resolve{dir / "resolve"};
    fs::path data = dir / "data";

    ResolveLaunch launch() const { return {python(), {resolve.api(), dir / "fusionscript.so"}}; }

    std::unique_ptr<ResolveHelper> start() { return start_resolve_helper(data, launch()); }

    // Writes raw text to the helper and gives the next line it prints.
    static std::string exchange(ResolveHelper& helper, const std::string& text) {
        // Writing takes a point in time as its deadline while receiving takes a duration. Going
        // straight to the child's input skips resolve_request, so a test can pick its own ids and
        // send lines that are not valid requests.
        EXPECT_TRUE(helper.child.input().write_all(text, std::chrono::steady_clock::now() + kHelperPatient));
        std::string line;
        EXPECT_EQ(helper.lines->receive_for(kHelperPatient, line), Channel<std::string>::Receive::Message);
        return line;
    }

    // The frame rate is text, so a scene can also hold one that is empty or not a number. The
    // start is the frame number at which the timeline begins, which the marker's position is
    // counted from.
    static Json timeline(const std::string& fps, const std::string& timecode, std::int64_t start) {
        return {{"name", "Main Edit"}, {"audioTracks", 2}, {"fps", fps}, {"timecode", timecode}, {"start", start}};
    }
};

TEST_F(ResolveHelperScript, AnswersEachLineWithOneLineCarryingItsId) {
    auto helper = start();
    // Starting the helper also writes its script into the data folder, and the file must match the
    // built-in text exactly.
    EXPECT_EQ(testing::TempDir::read_file(resolve_helper_path(data)), resolve_helper_script());
    // Blank lines get no answer: the first answer is the status's.
    EXPECT_EQ(exchange(*helper, "\n   \n{\"cmd\": \"status\", \"id\": 7}\n"),
              R"({"ok": false, "message": "No project is open in Resolve.", "error": true, "id": 7})");
    // The raw string needs the delimiter j because the message contains a closing parenthesis
    // followed by a quote, which would end a plain one. The id is null since no request could be
    // read to take it from.
    EXPECT_EQ(exchange(*helper, "not json\n"),
              R"j({"ok": false, "message": "Expecting value: line 1 column 1 (char 0)", "error": true, "id": null})j");
    // This line is valid JSON but has no fields, so there is again no id to give back.
    EXPECT_EQ(exchange(*helper, "[1, 2]\n"),
              R"({"ok": false, "message": "A request must be a JSON object.", "error": true, "id": null})");
    // An unknown command is an ordinary refusal: its reply has no "error" key, unlike the replies
    // above.
    EXPECT_EQ(exchange(*helper, "{\"cmd\": \"fly\", \"id\": 3}\n"),
              R"({"ok": false, "message": "Unknown command", "id": 3})");
    EXPECT_EQ(exchange(*helper, "{\"id\": 4}\n"), R"({"ok": false, "message": "Unknown command", "id": 4})");
    // No project is open yet, still the reply is about the path, so the path is checked before the
    // project.
    EXPECT_EQ(exchange(*helper, "{\"cmd\": \"export\", \"id\": 5}\n"),
              R"({"ok": false, "message": "The request has no path.", "error": true, "id": 5})");
    // Still serving after all of that.
    resolve.set_scene(FakeResolve::project_scene("Film", nullptr));
    // The helper started before this scene was set, so it picks up the change without a restart.
    EXPECT_EQ(exchange(*helper, "{\"cmd\": \"save\", \"id\": 6}\n"), R"({"ok": true, "message": "Saved.", "id": 6})");
}

TEST_F(ResolveHelperScript, CarriesOutEachCommandInResolve) {
    const Json film = FakeResolve::project_scene("Film", timeline("25", "01:00:10:12", 90000));
    // Takes the scene by value, so film stays as it was for the other cases. The true makes update
    // merge nested objects: changing the timeline's fps keeps its name, tracks and timecode, where
    // a plain update would replace the whole project.
    const auto with = [&](Json scene, const Json& changes) {
        scene.update(changes, true);
        return scene;
    };
    const std::string drp = (dir / "Film.drp").string();
    struct Case {
        std::string what;
        Json scene;
        std::string cmd;
        Json args;
        Json reply;  // without its id
    };
    // The cases share one helper and one .drp path, so their order matters to the checks after the
    // loop. Export saves first and stops if that is refused, while create works with no project
    // open. The scene's frame rate "25" comes back as the number 25.0, or as null when it does not
    // read.
    const std::vector<Case> cases = {
        {"status",
         film,
         "status",
         {},
         {{"ok", true},
          {"product", "DaVinci Resolve Studio"},
          {"version", "19.0.1"},
          {"page", "edit"},
          {"project", "Film"},
          {"timeline", "Main Edit"},
          {"audioTracks", 2},
          {"fps", 25.0}}},
        {"status without a timeline",
         FakeResolve::project_scene("Film", nullptr),
         "status",
         {},
         {{"ok", true},
          {"product", "DaVinci Resolve Studio"},
          {"version", "19.0.1"},
          {"page", "edit"},
          {"project", "Film"},
          {"timeline", ""},
          {"audioTracks", nullptr},
          {"fps", nullptr}}},
        {"status with a frame rate that does not read",
         with(film, {{"project", {{"timeline", {{"fps", "n/a"}}}}}}),
         "status",
         {},
         {{"ok", true},
          {"product", "DaVinci Resolve Studio"},
          {"version", "19.0.1"},
          {"page", "edit"},
          {"project", "Film"},
          {"timeline", "Main Edit"},
          {"audioTracks", 2},
          {"fps", nullptr}}},
        {"Resolve not answering",
         with(film, {{"reachable", false}}),
         "status",
         {},
         {{"ok", false},
          {"message",
           "Resolve didn't answer. In Resolve: Preferences > System > General > External scripting "
           "using: Local (Resolve Studio)."},
          {"error", true}}},
        {"save", film, "save", {}, {{"ok", true}, {"message", "Saved."}}},
        {"save refused",
         with(film, {{"saveOk", false}}),
         "save",
         {},
         {{"ok", false}, {"message", "Resolve couldn't save the project."}}},
        {"export", film, "export", {{"path", drp}}, {{"ok", true}, {"message", "Exported."}}},
        {"export refused",
         with(film, {{"exportOk", false}}),
         "export",
         {{"path", drp}},
         {{"ok", false}, {"message", "Resolve couldn't export the project file."}}},
        {"export without a saved project",
         with(film, {{"saveOk", false}}),
         "export",
         {{"path", drp}},
         {{"ok", false}, {"message", "Resolve couldn't save the project."}}},
        {"create",
         Json::object(),
         "create",
         {{"name", "Trailer"}, {"path", drp}},
         {{"ok", true}, {"message", "Created in Resolve."}}},
        {"create with a taken name",
         {{"createOk", false}},
         "create",
         {{"name", "Trailer"}, {"path", drp}},
         {{"ok", false}, {"message", "Resolve couldn't create a project called Trailer (is the name taken?)."}}},
        {"create without the file",
         {{"exportOk", false}},
         "create",
         {{"name", "Trailer"}, {"path", drp}},
         {{"ok", false}, {"message", "Created in Resolve, but the .drp couldn't be saved."}}},
        {"marker", film, "marker", {{"name", "Hit"}}, {{"ok", true}, {"message", "Marker added."}}},
        {"marker without a timeline",
         FakeResolve::project_scene("Film", nullptr),
         "marker",
         {},
         {{"ok", false}, {"message", "Open a timeline first."}}},
        {"marker refused",
         with(film, {{"project", {{"timeline", {{"markerOk", false}}}}}}),
         "marker",
         {},
         {{"ok", false}, {"message", "Resolve couldn't add a marker there (is one already at the playhead?)."}}},
        {"marker at a timecode that does not read",
         with(film, {{"project", {{"timeline", {{"timecode", "10:12"}}}}}}),
         "marker",
         {},
         {{"ok", false}, {"message", "Resolve gave a timecode Tolvane can't read: 10:12"}, {"error", true}}},
        {"import",
         film,
         "import",
         {{"path", "/media/kick.wav"}},
         {{"ok", true}, {"message", "Imported to the media pool."}}},
        {"import refused",
         with(film, {{"importOk", false}}),
         "import",
         {{"path", "/media/kick.wav"}},
         {{"ok", false}, {"message", "Resolve couldn't import that file."}}},
        {"a project needed but none open",
         Json::object(),
         "import",
         {{"path", "/media/kick.wav"}},
         {{"ok", false}, {"message", "No project is open in Resolve."}, {"error", true}}},
    };
    auto helper = start();
    for (const auto& c : cases) {
        resolve.set_scene(c.scene);
        Json request = {{"cmd", c.cmd}};
        // Commands without arguments have a null value here, and update throws on anything that is
        // not an object.
        if (c.args.is_object()) request.update(c.args);
        const Reply reply = resolve_request(*helper, request, kHelperPatient);
        // Puts the reply back together from its parts so it can be compared as one object. An
        // empty message is left out because the successful status replies have none.
        Json got = {{"ok", reply.ok}};
        if (!reply.message.empty()) got["message"] = reply.message;
        got.update(reply.extra);
        EXPECT_EQ(got, c.reply) << c.what;
        // next_id already points at the following request, so the one just answered is one lower.
        EXPECT_EQ(reply.id, static_cast<std::int64_t>(helper->next_id - 1)) << c.what;
    }
    // The plain export wrote this file first and the successful create then replaced it, so the
    // text names Trailer.
    EXPECT_EQ(testing::TempDir::read_file(drp), "drp of Trailer");
    const auto exports = resolve.calls_of("ExportProject");
    // Guards the front() below, which is undefined on an empty list.
    ASSERT_FALSE(exports.empty());
    EXPECT_EQ(exports.front()["args"], Json::array({"Film", drp, false}));
}

TEST_F(ResolveHelperScript, PutsTheMarkerAtThePlayheadsFrame) {
    struct Case {
        std::string fps;
        std::string timecode;
        std::int64_t start;
        // JSON rather than a string so that null can mean "send no name", apart from an empty
        // name; both end up as "Note".
        Json name;
        std::int64_t frame;
        std::string marker_name;
    };
    // A semicolon marks drop-frame timecode, which skips two numbers a minute at 29.97 and four at
    // 59.94, except in every tenth minute. Ten minutes at 59.94 give 36000 - 9 * 4 = 35964. An
    // empty rate falls back to 24, and 00:59:59:00 lies 24 frames before its timeline's start, so
    // it is held at 0.
    const std::vector<Case> cases = {
        {"25", "01:00:10:12", 90000, "Hit", 262, "Hit"},
        {"29.97", "01:00:10:12", 0, nullptr, 108312, "Note"},
        // Drop-frame timecode: 108 frame numbers were skipped in the first hour.
        {"29.97", "01:00:10;12", 0, "", 108204, "Note"},
        {"59.94", "00:10:00;00", 0, "Ten", 35964, "Ten"},
        {"", "00:00:01:00", 0, "Empty rate", 24, "Empty rate"},
        {"24", "00:59:59:00", 86400, "Before the start", 0, "Before the start"},
    };
    auto helper = start();
    for (const auto& c : cases) {
        resolve.set_scene(FakeResolve::project_scene("Film", timeline(c.fps, c.timecode, c.start)));
        const Reply reply = c.name.is_string() ? resolve_command(*helper, "marker", "name", c.name.get<std::string>())
                                               : resolve_command(*helper, "marker");
        EXPECT_TRUE(reply.ok) << reply.message;
        const auto markers = resolve.calls_of("AddMarker");
        ASSERT_FALSE(markers.empty());
        // The marker just added is the last call recorded, which is why the check looks at the
        // back of the list.
        EXPECT_EQ(markers.back()["args"], Json::array({c.frame, "Blue", c.marker_name, "Added from Tolvane", 1}))
            << c.timecode << " at " << c.fps;
    }
}

TEST_F(ResolveHelperScript, SaysWhenResolvesModuleIsMissing) {
    // The Modules folder does not exist, yet the helper starts: the failed import is reported in
    // the answer to a request, not at launch.
    auto helper = start_resolve_helper(data, {python(), {dir / "nowhere", dir / "fusionscript.so"}});
    const Reply reply = resolve_command(*helper, "status");
    EXPECT_FALSE(reply.ok);
    // The part in parentheses is Python's own import error, passed on inside the helper's message.
    EXPECT_EQ(reply.message,
              "Resolve's scripting module wasn't found (No module named 'DaVinciResolveScript'). Is DaVinci Resolve "
              "installed?");
    EXPECT_EQ(reply.extra, Json({{"error", true}}));
}

TEST_F(ResolveHelperScript, WritesTheScriptOverAChangedCopyAndSaysWhyItCannotStart) {
    // write_file is given a path inside the temporary folder, so the helper's full path is made
    // relative first. The edited copy has to be there before start for the overwriting to be seen.
    dir.write_file(fs::relative(resolve_helper_path(data), dir.path()), "edited");
    auto helper = start();
    EXPECT_EQ(testing::TempDir::read_file(resolve_helper_path(data)), resolve_helper_script());

    // Without an interpreter path there is nothing to launch, and the message tells the user what
    // to install.
    EXPECT_EQ(failure_text([&] {
                  start_resolve_helper(data, {std::nullopt, {}});
              }),
              "The Resolve connection needs Python 3 (from python.org).");
    // Here a path is given but names no file, so the launch itself fails and the system's reason
    // ends up in the message.
    EXPECT_EQ(failure_text([&] {
                  start_resolve_helper(data, {dir / "no-python", {}});
              }),
              "Couldn't start Python for the Resolve helper: No such file or directory (os error 2)");
    const fs::path blocked = dir / "blocked";
    // With a plain file named bridge in the way, the folder bridge/resolve for the script cannot
    // be created.
    dir.write_file("blocked/bridge", "a file where the folder belongs");
    const std::string text = failure_text([&] { start_resolve_helper(blocked, launch()); });
    // Compares only the start, up to the colon, because the reason after it is left open.
    EXPECT_TRUE(text.starts_with("creating " + (blocked / "bridge" / "resolve").string() + ": ")) << text;
}

// A helper that shows the exact line it received, answers some requests
// with noise or a stale id first, stays silent on others, and ends when told.
class ResolveRequests : public ::testing::Test {
protected:
    // The -u turns off Python's output buffering, so an answer reaches the pipe at once instead of
    // waiting for the buffer to fill. Echoing the received line as the message lets a test compare
    // it, newline included. gtest builds the fixture anew for each test, so ids start at 1 in
    // each.
    std::unique_ptr<ResolveHelper> helper = run_resolve_helper({python(),
                                                                {"-u", "-c", R"(
import json, sys
for line in sys.stdin:
    request = json.loads(line)
    if request["cmd"] == "silent":
        continue
    if request["cmd"] == "die":
        sys.exit(1)
    if request["cmd"] == "noisy":
        print("Resolve says hello")
        print(json.dumps({"ok": True, "message": "stale", "id": request["id"] - 1}))
    print(json.dumps({"ok": True, "message": line, "id": request["id"], "product": "echo"}))
)"},
                                                                {}});
};

TEST_F(ResolveRequests, WritesOneCompactLineWithSortedKeysAndCountingIds) {
    EXPECT_EQ(resolve_command(*helper, "status").message, "{\"cmd\":\"status\",\"id\":1}\n");
    EXPECT_EQ(resolve_command(*helper, "save").message, "{\"cmd\":\"save\",\"id\":2}\n");
    const Reply marker = resolve_command(*helper, "marker", "name", "Verse \"2\" ✓");
    EXPECT_EQ(marker.message, "{\"cmd\":\"marker\",\"id\":3,\"name\":\"Verse \\\"2\\\" ✓\"}\n");
    EXPECT_EQ(marker.id, 3);
    // Fields other than ok, message and id are kept in extra.
    EXPECT_EQ(marker.extra, Json({{"product", "echo"}}));
    // The keys are given out of order on purpose: the line received has them sorted, with the id
    // in its place between cmd and name.
    const Reply created =
        resolve_request(*helper, {{"path", "/p/T.drp"}, {"name", "T"}, {"cmd", "create"}}, kHelperPatient);
    EXPECT_EQ(created.message, "{\"cmd\":\"create\",\"id\":4,\"name\":\"T\",\"path\":\"/p/T.drp\"}\n");
}

TEST_F(ResolveRequests, DropsLinesThatAreNotItsAnswer) {
    // The helper stays alive and silent, so this wait runs its full length. The request has still
    // used up id 1.
    EXPECT_EQ(failure_text([&] {
                  resolve_request(*helper, {{"cmd", "silent"}}, kHelperShort);
              }),
              "Resolve didn't answer in time");
    // The helper first prints a line that is not JSON, then a reply with id 2 - 1 = 1, the id of
    // the request given up above. Both must be passed over for the real answer; taking the stale
    // one would give the message "stale".
    const Reply reply = resolve_request(*helper, {{"cmd", "noisy"}}, kHelperPatient);
    EXPECT_EQ(reply.id, 2);
    EXPECT_EQ(reply.message, "{\"cmd\":\"noisy\",\"id\":2}\n");
}

TEST_F(ResolveRequests, AHelperThatDiesEndsTheWaitAtOnceAndTakesNoMoreRequests) {
    EXPECT_TRUE(child_is_running(*helper));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure_text([&] {
                  resolve_request(*helper, {{"cmd", "die"}}, kHelperPatient);
              }),
              "Resolve didn't answer in time");
    // The message is the same as for a timeout, so the elapsed time is what tells them apart: the
    // wait must end in under 10 of its 20 seconds, because the helper's output closed.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kHelperPatient / 2);
    // Its output has ended, so no request is sent, even while the process is
    // still on its way out and would take one.
    EXPECT_EQ(failure_text([&] { resolve_command(*helper, "status"); }),
              "The Resolve helper stopped: its output ended");
    EXPECT_FALSE(child_is_running(*helper));
}

}  // namespace
}  // namespace tolvane
