// DaVinci Resolve in the connection probe pass: our helper script runs
// under python3 against the stub of Resolve's scripting module, and the
// .drp file is found in a real index.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

#include "base/clock.h"
#include "core/connect/resolve/resolve_probe.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "platform/python.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/support/fake_resolve.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeResolve;

// Whether the child `pid` has ended (it stays a zombie until its parent
// looks), waiting for it as long as a loaded machine may need.
bool ended(int pid) {
    // A steady clock keeps the twenty seconds right even if the system time is set meanwhile. A
    // child still alive after that gives false, so the caller's assertion fails rather than
    // hanging.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name in parentheses may itself hold spaces or a ')', so the last ')' is
        // looked for and the state letter is read two characters after it: "812 (python3) Z 1"
        // gives "Z".
        const auto close = line.rfind(')');
        // A pid with no stat file leaves the line empty and rfind finds nothing, so a child that
        // has already been reaped counts as ended too.
        if (close == std::string::npos || line.substr(close + 2, 1) == "Z") return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

TEST(ResolveStatusReading, DecodesTheFieldsAndRefusesOtherTypes) {
    // "error" has no place in the expected status: fields the decoder doesn't know are passed
    // over, not refused.
    EXPECT_EQ(decode_resolve_status({{"product", "DaVinci Resolve Studio"},
                                     {"version", "19.0"},
                                     {"page", "edit"},
                                     {"project", "Film"},
                                     {"timeline", "Main"},
                                     {"audioTracks", 4},
                                     {"fps", 23.976},
                                     {"error", true}}),
              (ResolveStatus{"DaVinci Resolve Studio", "19.0", "edit", "Film", "Main", 4u, 23.976}));
    EXPECT_EQ(decode_resolve_status(Json::object()), ResolveStatus{});
    // A null reads like an absent field, and a whole number is accepted for fps, so 25 becomes
    // 25.0.
    EXPECT_EQ(decode_resolve_status({{"audioTracks", nullptr}, {"fps", 25}}), (ResolveStatus{.fps = 25.0}));
    // 4294967296 is 2^32, one more than a u32 can hold, so the range is checked before narrowing;
    // a plain cast would turn it into 0.
    const std::vector<std::pair<Json, std::string>> refused = {
        {{{"project", 3}}, "invalid type: integer `3`, expected a string"},
        {{{"audioTracks", -1}}, "invalid type: integer `-1`, expected u32"},
        {{{"audioTracks", 4294967296}}, "invalid type: integer `4294967296`, expected u32"},
        {{{"fps", "25"}}, "invalid type: string \"25\", expected f64"},
    };
    for (const auto& [fields, text] : refused) {
        try {
            decode_resolve_status(fields);
            // Reached only when the decoder accepted the fields; the dump tells which row of the
            // table it was.
            ADD_FAILURE() << fields.dump();
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), text);
        }
    }
}

TEST(ResolveStatusReading, DescribesTheTimelineAndPage) {
    EXPECT_EQ(resolve_detail({.page = "color", .timeline = "Main Edit"}), "Main Edit \u00b7 Color page");
    EXPECT_EQ(resolve_detail({.page = "edit"}), "Edit page");
    EXPECT_EQ(resolve_detail({.timeline = "Main Edit"}), "Main Edit");
    // The first letter is raised as a character and not as a byte: é takes two bytes in UTF-8,
    // which a bytewise toupper would leave as it is.
    EXPECT_EQ(resolve_detail({.page = "\u00e9dition"}), "\u00c9dition page");
    EXPECT_EQ(resolve_detail({}), "");
}

class ResolveProbeTest : public ::testing::Test {
protected:
    // The order of these members matters: the database and the fake live inside dir, and probe
    // comes last because its launch callback reads python and resolve. Destruction runs backwards,
    // so the probe goes before the folder its helper works with.
    testing::TempDir dir{"resolve-probe"};
    Database db = open_index_db(dir / "index.sqlite");
    FakeResolve resolve{dir / "resolve"};
    std::optional<fs::path> python = platform::find_python();
    // 31 seconds is just past the 30 that the settling test shows to be enough, so by default a
    // pass may start the helper straight away.
    std::int64_t started = unix_seconds() - 31;
    // Generous: a helper's first answer waits for Python to start.
    std::unique_ptr<ResolveProbe> probe = make_probe(20s);

    std::unique_ptr<ResolveProbe> make_probe(std::chrono::milliseconds status_timeout) {
        // The callback captures this and reads python whenever it is called, so a test can reset
        // python after the probe has been built.
        return std::make_unique<ResolveProbe>(
            [this] {
                return ResolveLaunch{python, {resolve.api(), dir / "fusionscript.so"}};
            },
            kResolveSettleTime, status_timeout);
    }

    // Runs one pass with a fresh context and fresh results, so whatever carries over between
    // passes is held by the probe or the index. With runs false, both running and started stay
    // empty, which is how a stopped Resolve looks to the probe.
    ProbeResults pass(bool runs = true) {
        ProbeContext context{db, dir / "data", HomeEnv{dir / "home", {}, {}}, {}, {}, std::chrono::steady_clock::now()};
        if (runs) {
            context.running = {"resolve"};
            context.started = {{"resolve", started}};
        }
        ProbeResults results;
        probe->probe(context, results);
        return results;
    }

    void index_session(const std::string& path, std::int64_t modified) {
        SessionRow row;
        row.path = path;
        row.daw = "resolve";
        row.name = fs::path(path).filename().string();
        row.dir = fs::path(path).parent_path().string();
        row.modified = modified;
        upsert_session(db, row, 1);
    }

    void index_project(const std::string& folder, const std::string& name, const std::string& sessions = "Sessions") {
        ProjectMeta meta;
        // The id is derived from the name, so projects with different names don't overwrite each
        // other's row.
        meta.id = "id-" + name;
        meta.name = name;
        meta.sessions_folder = sessions;
        upsert_project(db, folder, meta, 1);
    }
};

TEST_F(ResolveProbeTest, FindsTheDrpOfTheReportedProject) {
    EXPECT_EQ(resolve_drp_path(db, "Film"), std::nullopt);
    index_project("/lib/Film", "Film");
    index_project("/lib/AB", "A/B");
    // With no session indexed, the path is built from the project. The name is matched trimmed and
    // without regard to case, but the file name keeps it as it was passed, spaces included.
    EXPECT_EQ(resolve_drp_path(db, " film "), fs::path("/lib/Film/Sessions/ film .drp"));
    // A slash would split the file name into a folder and a file, so it is replaced by a hyphen.
    EXPECT_EQ(resolve_drp_path(db, "A/B"), fs::path("/lib/AB/Sessions/A-B.drp"));
    // Indexed .drp files now take precedence over a built path. Film_v002 leads film_v001 in both
    // version and time, and Filmic, though newest at 300, must not match merely because its name
    // begins with Film.
    index_session("/lib/Film/Sessions/Film_v002.drp", 200);
    index_session("/lib/Film/Sessions/film_v001.drp", 100);
    index_session("/lib/Other/Filmic.drp", 300);
    EXPECT_EQ(resolve_drp_path(db, "FILM"), fs::path("/lib/Film/Sessions/Film_v002.drp"));
    EXPECT_EQ(resolve_drp_path(db, "Unknown"), std::nullopt);
    EXPECT_EQ(resolve_drp_path(db, "  "), std::nullopt);
}

// Resolve exports new versions where this path points: a sessions folder
// that leads out of the project gives none.
TEST_F(ResolveProbeTest, NoDrpPathOutsideTheProject) {
    // The last two use Windows forms, which on Linux would be ordinary file names; they are
    // refused here as well, so the outcome doesn't depend on the platform's own path rules.
    const std::pair<std::string, std::string> hostile[] = {
        {"Climb", "../../OUTSIDE/x"}, {"Full", "/OUTSIDE/x"}, {"Drive", "C:\\OUTSIDE"}, {"Back", "..\\..\\OUTSIDE"}};
    for (const auto& [name, sessions] : hostile) {
        index_project("/lib/" + name, name, sessions);
        EXPECT_EQ(resolve_drp_path(db, name), std::nullopt) << sessions;
    }
    // An empty sessions folder means the project folder itself, which is inside the project and
    // therefore allowed.
    index_project("/lib/Flat", "Flat", "");
    EXPECT_EQ(resolve_drp_path(db, "Flat"), fs::path("/lib/Flat/Flat.drp"));
}

TEST_F(ResolveProbeTest, StartsTheHelperOnceResolveHasSettledAndShowsItsProject) {
    resolve.set_scene(FakeResolve::project_scene(
        "Film",
        {{"name", "Main Edit"}, {"audioTracks", 6}, {"fps", "25"}, {"timecode", "01:00:00:00"}, {"start", 90000}}));
    // Ten seconds is too soon: the pass reports neither a session nor an error, and no helper is
    // started.
    started = unix_seconds() - 10;
    ProbeResults results = pass();
    EXPECT_TRUE(results.connected.empty());
    EXPECT_TRUE(results.connect_errors.empty());
    EXPECT_EQ(probe->helper(), nullptr);

    started = unix_seconds() - 30;
    results = pass();
    EXPECT_TRUE(results.connect_errors.empty()) << results.connect_errors.begin()->second;
    ASSERT_EQ(results.connected.size(), 1u);
    const ConnectedSession& entry = results.connected[0];
    EXPECT_EQ(entry.daw, "resolve");
    EXPECT_EQ(entry.name, "Film");
    // No .drp is indexed yet, so the path is empty, the entry is not confident and save_version is
    // missing from the actions.
    EXPECT_EQ(entry.path, "");
    EXPECT_FALSE(entry.confident);
    EXPECT_EQ(entry.tracks, 6u);
    EXPECT_EQ(entry.detail, "Main Edit \u00b7 Edit page");
    EXPECT_EQ(entry.actions, (std::vector<std::string>{"save", "add_marker", "insert_media"}));

    index_session("/lib/Film/Film_v001.drp", 100);
    results = pass();
    ASSERT_EQ(results.connected.size(), 1u);
    EXPECT_EQ(results.connected[0].path, "/lib/Film/Film_v001.drp");
    EXPECT_TRUE(results.connected[0].confident);
    EXPECT_EQ(results.connected[0].actions.back(), "save_version");
    // Request ids count up from 1 in each helper. Two passes have asked the same helper, using 1
    // and 2, so 3 is next; a restart in between would have left 2.
    EXPECT_EQ(probe->helper()->next_id, 3u);
}

TEST_F(ResolveProbeTest, AHelperThatDiesIsReplacedAtOnce) {
    resolve.set_scene(FakeResolve::project_scene("Film", nullptr));
    ASSERT_EQ(pass().connected.size(), 1u);
    const int first = probe->helper()->child.id();
    ::kill(first, SIGKILL);
    // The kill takes effect a moment later, and a pass before then could still find the old helper
    // running.
    ASSERT_TRUE(ended(first));
    // Even a Resolve that only just started gets its replacement at once.
    started = unix_seconds();
    ProbeResults results = pass();
    ASSERT_EQ(results.connected.size(), 1u);
    EXPECT_NE(probe->helper()->child.id(), first);
    // One request so far, so this is a new helper whose ids began again.
    EXPECT_EQ(probe->helper()->next_id, 2u);
    // Resolve stopping stops the helper.
    pass(false);
    EXPECT_EQ(probe->helper(), nullptr);
}

TEST_F(ResolveProbeTest, AHelperThatStopsAnsweringStays) {
    resolve.set_scene(FakeResolve::project_scene("Film", nullptr));
    // The short limit makes the hanging pass below cost one second instead of twenty.
    probe = make_probe(1s);
    // Until Python has started, a pass may find no answer in a second.
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The loop needs no sleep of its own, since a pass waits up to a second for the answer.
    while (pass().connected.empty() && std::chrono::steady_clock::now() < until) {
    }
    ASSERT_NE(probe->helper(), nullptr);
    const int helper = probe->helper()->child.id();
    // Resolve may only be busy: the helper is kept.
    resolve.set_scene({{"hang", true}});
    // The helper has answered before, so the timeout comes from the hang and not from Python
    // starting.
    const ProbeResults results = pass();
    EXPECT_TRUE(results.connected.empty());
    EXPECT_EQ(results.connect_errors.at("resolve"), "Resolve didn't answer in time");
    EXPECT_EQ(probe->helper()->child.id(), helper);
    // The same pid alone would not show this, as a killed helper could still be held by the probe.
    EXPECT_TRUE(child_is_running(*probe->helper()));
}

TEST_F(ResolveProbeTest, SaysWhatIsMissing) {
    ProbeResults results = pass();
    EXPECT_TRUE(results.connected.empty());
    EXPECT_EQ(results.connect_errors.at("resolve"), "No project is open in Resolve.");

    // The running helper is closed first, so the next pass has to start one and finds no Python.
    probe->close();
    python.reset();
    // The second round checks that the message is given again on a later pass, not just on the
    // first.
    for (int i = 0; i < 2; ++i) {
        results = pass();
        EXPECT_EQ(results.connect_errors.at("resolve"), "The Resolve connection needs Python 3 (from python.org).");
    }
}

}  // namespace
}  // namespace tolvane
