// The library views as the front end meets them: the real executable on a
// generated library, driven over the browser host's HTTP calls and events.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fmt/format.h>

#include "core/model/project_meta.h"
#include "core/scan/project_marker.h"
#include "tests/app/app_fixture.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"
#include "tests/support/build_paths.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;
using testing::HttpAnswer;
using testing::LibraryBuilder;

// Builds a library on disk, starts the program on a fresh data folder, and checks what its
// commands answer and what they write into the project folders. Each BrowseE2e test keeps one
// order: start() launches the host, an EventStream is opened, and scan() adds the library and
// waits for its scan, before which the index knows no project. After a project edit, the tests
// wait for index-changed or poll before they rely on the index. The last test uses an in-process
// application instead, so that it can replace the service that lists running programs.
constexpr auto kScanWait = 30s;
constexpr std::int64_t kDay = 86'400;
constexpr int kBulkSessions = 2'100;  // past the search cap of 2,000

const std::string kNightId = "11111111-1111-4111-8111-111111111111";
const std::string kBetaId = "22222222-2222-4222-8222-222222222222";
const std::string kQuietId = "33333333-3333-4333-8333-333333333333";
const std::string kEscapeId = "44444444-4444-4444-8444-444444444444";

using testing::keys_of;

// The constructor writes the whole library before a host is started, and the expected counts and
// orders in the tests follow from its files and their ages. A session added here changes several
// of those numbers at once.
class BrowseE2e : public ::testing::Test {
protected:
    BrowseE2e() : lib(library.path()) {
        const std::int64_t now = testing::system_unix_seconds();

        ProjectMeta night = testing::sample_project_meta(kNightId, "Night Drive", "Sessions");
        night.client = "Zed Records";
        night.template_id = "film-score";
        night.unit_label = "Cue";
        night.stages = {"Spotted", "Writing", "Approved"};
        // One unit stands at the last stage and one before it, which is where unitsDone 1 of
        // unitsTotal 2 comes from.
        night.units = {Unit{"1M01", "Opening", "Approved", "1M01 Opening"},
                       Unit{"1M02", "Chase", "Writing", "1M02 Chase"}};
        night_dir = lib.project("Z/Night Drive", night);
        lib.folder("Z/Night Drive/03_Media");
        // One family of three versions, and the same name of another DAW.
        testing::set_modified(lib.session("Z/Night Drive/Sessions/1M01 Opening/Opening.rpp"), now - 30 * kDay - 3600);
        // The extra hour places the save well inside its day: 867,600 seconds are ten whole days
        // of 86,400 and an hour, so the few seconds until the host counts cannot move it to
        // another activity cell.
        testing::set_modified(lib.session("Z/Night Drive/Sessions/1M01 Opening/opening_v002.rpp"),
                              now - 10 * kDay - 3600);
        // The highest version is also the oldest save of its family. A mix-up of order by version
        // and order by time therefore shows in the tests.
        testing::set_modified(lib.session("Z/Night Drive/Sessions/1M01 Opening/Opening_v010.rpp"), now - 50 * kDay);
        testing::set_modified(lib.file("Z/Night Drive/Sessions/1M01 Opening/Opening.als", "als"), now - 3600);
        testing::set_modified(lib.file("Z/Night Drive/Sessions/1M02 Chase/Chase.ptx", "ptx"), now - 2 * 3600);
        // This session lies in no unit's folder, and the next one lies in a folder that no unit
        // names. Both belong under otherSessions.
        testing::set_modified(lib.session("Z/Night Drive/Sessions/Idea.rpp"), now - 100 * kDay);
        testing::set_modified(lib.session("Z/Night Drive/Sessions/9M99 Gone/Old.rpp"), now - 100 * kDay);
        // Matches Opening.als, the newest save in the project; it must change along with that
        // line.
        night_last = now - 3600;

        ProjectMeta beta = testing::sample_project_meta(kBetaId, "Beta", "Sessions");
        beta.client = "alpha";
        lib.project("alpha/Beta", beta);
        testing::set_modified(lib.session("alpha/Beta/Sessions/01 Song/Song.rpp"), now - 5 * kDay);

        ProjectMeta quiet = testing::sample_project_meta(kQuietId, "Quiet", "Sessions");
        quiet.client = "Alpha";
        lib.project("Alpha/Quiet", quiet);

        // The sessions folder climbs above the project's own folder, which add_unit has to refuse.
        ProjectMeta escape = testing::sample_project_meta(kEscapeId, "Escape", "../../Outside");
        escape.client = "Zz";
        lib.project("Zz/Escape", escape);

        // These files lie in no project and date from January 1970, so they are older than all the
        // others. They count in the catalogue and the search but add nothing to the project list.
        for (int i = 0; i < kBulkSessions; ++i)
            testing::set_modified(lib.file(fmt::format("Bulk/take {:04}.rpp", i)), 1'000'000 + i);
    }

    // Starts the host on the data folder of `home`.
    BrowserAddress start() {
        // The number keeps the error output of a second launch apart from the first. The new
        // process is created before the old one is let go, so a test that restarts the host has to
        // reset `process` first.
        process = std::make_unique<testing::TolvaneProcess>(testing::browser_host_options(
            testing::tolvane_exe(), home.path(), home / fmt::format("stderr-{}.txt", ++launches)));
        return testing::read_host_address(*process);
    }

    // Adds the library as a root and waits for its scan.
    void scan(const BrowserAddress& at, EventStream& events) {
        // Counted before the request, because the scan may finish before the wait begins. An event
        // that came in between still counts as past this number.
        const std::size_t before = events.count("root-scanned");
        HttpAnswer added = call_ipc(at, "add_root", {{"path", library.path().string()}, {"kind", "library"}});
        ASSERT_EQ(added.status, 200) << added.body;
        ASSERT_TRUE(events.wait_past("root-scanned", before, kScanWait)) << process->stderr_text();
    }

    Json ok(const BrowserAddress& at, const std::string& command, const Json& args = Json::object()) {
        return testing::ipc_ok(at, command, args);
    }
    std::string refused(const BrowserAddress& at, const std::string& command, const Json& args) {
        return testing::ipc_refused(at, command, args);
    }

    // Reads the project's own file anew at each call, so an edit can be checked on disk without
    // going through the index.
    ProjectMeta night_on_disk() { return read_project_meta(night_dir); }

    testing::TempDir home{"browse-e2e"};
    testing::TempDir library{"browse-lib"};
    LibraryBuilder lib;
    fs::path night_dir;
    std::int64_t night_last = 0;
    // Declared after the temporary folders and so destroyed before them: the program has ended by
    // the time its data folder and library are removed.
    std::unique_ptr<testing::TolvaneProcess> process;
    int launches = 0;
};

TEST_F(BrowseE2e, ProjectListAndPage) {
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    EXPECT_EQ(ok(at, "list_projects"), Json::array());
    scan(at, events);

    const Json list = ok(at, "list_projects");
    ASSERT_EQ(list.size(), 4u) << list.dump(2);
    // "alpha" and "Alpha" by their last save (the one without sessions last), then the rest.
    std::vector<std::string> order;
    for (const auto& s : list) order.push_back(s["meta"]["name"]);
    EXPECT_EQ(order, (std::vector<std::string>{"Beta", "Quiet", "Night Drive", "Escape"}));
    EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"meta", "path", "sessionCount", "daws", "lastModified",
                                                          "unitsDone", "unitsTotal", "activity"}));

    const Json& night = list[2];
    EXPECT_EQ(night["path"], night_dir.string());
    EXPECT_EQ(night["meta"]["id"], kNightId);
    // Three Opening sessions for Reaper, Opening.als, Chase.ptx, Idea.rpp and Old.rpp. Versions
    // count one by one, and so do sessions outside the units.
    EXPECT_EQ(night["sessionCount"], 7);
    EXPECT_EQ(night["daws"], (Json{"ableton", "pro-tools", "reaper"}));
    EXPECT_EQ(night["lastModified"], night_last);
    EXPECT_EQ(night["unitsDone"], 1);
    EXPECT_EQ(night["unitsTotal"], 2);
    Json activity = Json::array();
    // One cell for each 24 hours, the newest last, so a save lands in cell 41 minus its age in
    // whole days. Saves 50 and 100 days old are past the 42 cells, which is why the cells add up
    // to 4 while sessionCount is 7.
    for (int day = 0; day < 42; ++day) activity.push_back(0);
    activity[41] = 2;  // the last 24 hours: Opening.als and Chase.ptx
    activity[31] = 1;  // ten days and an hour ago
    activity[11] = 1;  // thirty days and an hour ago
    EXPECT_EQ(night["activity"], activity);
    // Quiet has no sessions: its last save is null rather than 0, while its count and its list of
    // DAWs are still present.
    EXPECT_TRUE(list[1]["lastModified"].is_null());
    EXPECT_EQ(list[1]["sessionCount"], 0);
    EXPECT_EQ(list[1]["daws"], Json::array());

    const Json page = ok(at, "get_project", {{"id", kNightId}});
    EXPECT_EQ(keys_of(page), (std::vector<std::string>{"meta", "path", "units", "otherSessions"}));
    ASSERT_EQ(page["units"].size(), 2u);
    EXPECT_EQ(page["units"][0]["unit"],
              (Json{{"number", "1M01"}, {"name", "Opening"}, {"stage", "Approved"}, {"folder", "1M01 Opening"}}));
    const Json& opening = page["units"][0]["sessions"];
    ASSERT_EQ(opening.size(), 2u) << opening.dump(2);
    EXPECT_EQ(opening[0]["daw"], "ableton");
    EXPECT_EQ(opening[1]["daw"], "reaper");
    EXPECT_EQ(opening[1]["baseName"], "Opening");
    // The version number decides, not the time: v010 was saved 50 days ago and v002 ten days ago.
    EXPECT_EQ(opening[1]["latest"]["name"], "Opening_v010.rpp");
    std::vector<std::string> versions;
    for (const auto& row : opening[1]["versions"]) versions.push_back(row["name"]);
    // Names that differ in case share a family, and the file without a version suffix ranks below
    // v002.
    EXPECT_EQ(versions, (std::vector<std::string>{"Opening_v010.rpp", "opening_v002.rpp", "Opening.rpp"}));
    EXPECT_EQ(keys_of(opening[1]["latest"]),
              (std::vector<std::string>{"path", "daw", "name", "baseName", "version", "dir", "size", "modified",
                                        "projectId", "unitFolder"}));
    EXPECT_EQ(page["units"][1]["sessions"].size(), 1u);
    std::vector<std::string> others;
    for (const auto& group : page["otherSessions"]) others.push_back(group["latest"]["name"]);
    // Both files carry the same time, so their age does not settle this order.
    EXPECT_EQ(others, (std::vector<std::string>{"Idea.rpp", "Old.rpp"}));

    EXPECT_EQ(refused(at, "get_project", {{"id", "no-such-project"}}), "Project not found");
    EXPECT_EQ(ok(at, "list_templates").size(), 8u);
}

TEST_F(BrowseE2e, EditsChangeTheFileThenTheIndex) {
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);

    std::size_t changes = events.count("index-changed");
    // "Delivered" is not among this project's stages, yet it is stored as given and counts as
    // done: unitsDone goes from 1 to 2 below.
    EXPECT_EQ(ok(at, "set_unit_stage", {{"id", kNightId}, {"folder", "1M02 Chase"}, {"stage", "Delivered"}}), nullptr);
    EXPECT_EQ(night_on_disk().units[1].stage, "Delivered");
    EXPECT_TRUE(events.wait_past("index-changed", changes));
    EXPECT_EQ(ok(at, "get_project", {{"id", kNightId}})["meta"]["units"][1]["stage"], "Delivered");
    EXPECT_EQ(ok(at, "list_projects")[2]["unitsDone"], 2);

    // The folder is compared by exact case, so a name that differs only in case finds no unit.
    EXPECT_EQ(refused(at, "set_unit_stage", {{"id", kNightId}, {"folder", "1m02 chase"}, {"stage", "x"}}),
              "Unit not found");
    EXPECT_EQ(refused(at, "set_unit_stage", {{"id", "nope"}, {"folder", "1M02 Chase"}, {"stage", "x"}}),
              "Project not found");

    changes = events.count("index-changed");
    EXPECT_EQ(ok(at, "set_project_status", {{"id", kNightId}, {"status", "Archived"}}), nullptr);
    EXPECT_EQ(night_on_disk().status, "Archived");
    EXPECT_TRUE(events.wait_past("index-changed", changes));
    EXPECT_EQ(ok(at, "get_project", {{"id", kNightId}})["meta"]["status"], "Archived");
    EXPECT_EQ(ok(at, "list_projects").size(), 4u);  // an archived project is still listed

    changes = events.count("index-changed");
    EXPECT_EQ(ok(at, "add_unit", {{"id", kNightId}, {"name", "  Finale: Part 2 "}}), nullptr);
    EXPECT_TRUE(events.wait_past("index-changed", changes));
    const Unit added = night_on_disk().units.back();
    // The name is trimmed but keeps its colon, while the folder gets a dash in its place. The
    // number follows on from 1M02, and the stage is the first of the project's list.
    EXPECT_EQ(added, (Unit{"1M03", "Finale: Part 2", "Spotted", "1M03 Finale- Part 2"}));
    EXPECT_TRUE(fs::is_directory(night_dir / "Sessions" / "1M03 Finale- Part 2"));
    const Json page = ok(at, "get_project", {{"id", kNightId}});
    ASSERT_EQ(page["units"].size(), 3u);
    EXPECT_EQ(page["units"][2]["sessions"], Json::array());

    // Blanks alone count as no name, since the name is trimmed.
    EXPECT_EQ(refused(at, "add_unit", {{"id", kNightId}, {"name", "   "}}), "Give it a name");
    const std::string escape = refused(at, "add_unit", {{"id", kEscapeId}, {"name", "Out"}});
    EXPECT_NE(escape.find("climbs out of the project folder"), std::string::npos) << escape;
    EXPECT_FALSE(fs::exists(library.path().parent_path() / "Outside"));
}

TEST_F(BrowseE2e, SearchAndCatalogue) {
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);

    auto names = [&](const Json& rows) {
        std::vector<std::string> out;
        for (const auto& row : rows) out.push_back(row["name"]);
        return out;
    };
    // Name, folder and project metadata all match; newest first.
    EXPECT_EQ(names(ok(at, "search_sessions", {{"query", "OPENING_V0"}})),
              (std::vector<std::string>{"opening_v002.rpp", "Opening_v010.rpp"}));
    // The client is named only in the project's metadata.
    EXPECT_EQ(names(ok(at, "search_sessions", {{"query", "zed records"}, {"daw", "pro-tools"}})),
              (std::vector<std::string>{"Chase.ptx"}));
    // A null daw filters nothing, as if it had been left out. Seven sessions belong to Night
    // Drive, so it is the limit that leaves three.
    EXPECT_EQ(names(ok(at, "search_sessions", {{"query", "night drive"}, {"daw", nullptr}, {"limit", 3}})).size(), 3u);

    struct Case {
        Json limit;
        std::size_t rows;
    };
    // All 2,100 bulk files match "take", so the row count shows the limit at work: 400 when none
    // is given, 5,000 cut down to 2,000, and 0 taken literally as no rows.
    for (const Case& c : {Case{nullptr, 400}, Case{5000, 2000}, Case{0, 0}, Case{17, 17}}) {
        Json args = {{"query", "take"}};
        if (!c.limit.is_null()) args["limit"] = c.limit;
        EXPECT_EQ(ok(at, "search_sessions", args).size(), c.rows) << c.limit.dump();
    }
    // An unknown DAW is no error; it simply matches nothing.
    EXPECT_EQ(ok(at, "search_sessions", {{"query", ""}, {"daw", "not-a-daw"}}), Json::array());
    EXPECT_EQ(call_ipc(at, "search_sessions", {{"query", "x"}, {"limit", -1}}).status, 400);
    // 4294967296 is 2 to the power of 32, one more than an unsigned 32-bit number holds. It is
    // refused rather than cut down to the cap as 5,000 is.
    EXPECT_EQ(call_ipc(at, "search_sessions", {{"query", "x"}, {"limit", 4294967296}}).status, 400);
    EXPECT_EQ(call_ipc(at, "search_sessions", {{"limit", 4}}).status, 400);

    const Json catalog = ok(at, "daw_catalog");
    // DAWs without sessions are listed too, and the order is fixed, so the checks below can go by
    // position.
    ASSERT_EQ(catalog.size(), 13u);
    const char* ids[] = {"reaper", "pro-tools", "resolve",   "audacity", "ardour",   "ableton",    "studio-pro",
                         "cubase", "logic",     "fl-studio", "bitwig",   "audition", "garage-band"};
    for (std::size_t i = 0; i < 13; ++i) {
        EXPECT_EQ(catalog[i]["info"]["id"], ids[i]);
        EXPECT_EQ(keys_of(catalog[i]), (std::vector<std::string>{"info", "running", "sessions"}));
        EXPECT_TRUE(catalog[i]["running"].is_boolean());
    }
    EXPECT_EQ(catalog[0]["sessions"], kBulkSessions + 6);  // Night's five, Beta's one and the bulk
    EXPECT_EQ(catalog[1]["sessions"], 1);
    EXPECT_EQ(catalog[5]["sessions"], 1);
    // The last entry's id is "garage-band" but its key is "garageband". The two are separate
    // fields and cannot stand in for each other.
    EXPECT_EQ(catalog[12]["info"]["key"], "garageband");
    EXPECT_EQ(catalog[12]["sessions"], 0);
}

// The search and the catalogue answer what they worked out before while
// nothing changes, and every change on disk shows once a rescan took it in.
TEST_F(BrowseE2e, SearchAndCatalogueAskedAgainSeeEveryChange) {
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);

    const fs::path opening = night_dir / "Sessions" / "1M01 Opening";
    const Json search = {{"query", "OPENING_V0"}};
    auto names = [&] {
        std::vector<std::string> out;
        for (const auto& row : ok(at, "search_sessions", search)) out.push_back(row["name"]);
        return out;
    };
    auto reaper_sessions = [&] { return ok(at, "daw_catalog")[0]["sessions"].get<int>(); };
    const std::int64_t now = testing::system_unix_seconds();
    // One change on disk, with the names the search should then find and the number of Reaper
    // sessions.
    struct Step {
        const char* change;
        std::function<void()> on_disk;
        std::vector<std::string> found;
        int reaper;
    };
    // The steps build on one another, so their order matters. Reaper's count goes from 2,106 to
    // 2,107 with the new file and back once it is removed. Saving v010 again moves it ahead of
    // v002, and the renamed file keeps its time and so its place.
    const Step steps[] = {
        {"nothing", [] {}, {"opening_v002.rpp", "Opening_v010.rpp"}, kBulkSessions + 6},
        {"a new session",
         [&] { testing::set_modified(lib.session("Z/Night Drive/Sessions/1M01 Opening/Opening_v011.rpp"), now); },
         {"Opening_v011.rpp", "opening_v002.rpp", "Opening_v010.rpp"},
         kBulkSessions + 7},
        {"a session saved again",
         [&] { testing::set_modified(opening / "Opening_v010.rpp", now - kDay); },
         {"Opening_v011.rpp", "Opening_v010.rpp", "opening_v002.rpp"},
         kBulkSessions + 7},
        {"a session renamed",
         [&] { fs::rename(opening / "opening_v002.rpp", opening / "opening_v003.rpp"); },
         {"Opening_v011.rpp", "Opening_v010.rpp", "opening_v003.rpp"},
         kBulkSessions + 7},
        {"a session removed",
         [&] { fs::remove(opening / "Opening_v011.rpp"); },
         {"Opening_v010.rpp", "opening_v003.rpp"},
         kBulkSessions + 6},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.change);
        // Asked before the change, so the answers are kept.
        names();
        reaper_sessions();
        step.on_disk();
        ok(at, "rescan");
        const auto until = std::chrono::steady_clock::now() + testing::kEventWait;
        // The rescan may still be at work when its call returns, so both answers are polled until
        // they fit or the time is up.
        while ((names() != step.found || reaper_sessions() != step.reaper) &&
               std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
        }
        // Asked once more after the loop, so that running out of time shows as a failed comparison
        // with the actual names.
        EXPECT_EQ(names(), step.found);
        EXPECT_EQ(reaper_sessions(), step.reaper);
    }
}

TEST_F(BrowseE2e, NotesTravelWithTheProject) {
    const fs::path session = night_dir / "Sessions" / "1M01 Opening" / "opening_v002.rpp";
    Json note;
    {
        const BrowserAddress at = start();
        EventStream events(at);
        ASSERT_TRUE(events.connected());
        scan(at, events);
        EXPECT_EQ(refused(at, "add_note", {{"path", session.string()}, {"body", " \n "}}), "The note is empty");
        note = ok(at, "add_note", {{"path", session.string()}, {"body", "  bass too loud  "}, {"tag", "mix"}});
        EXPECT_EQ(keys_of(note), (std::vector<std::string>{"id", "sessionPath", "body", "tag", "createdAt"}));
        EXPECT_EQ(note["body"], "bass too loud");
        const Json second = ok(at, "add_note", {{"path", session.string()}, {"body", "fixed"}});
        EXPECT_TRUE(second["tag"].is_null());
        // A path that has no notes adds nothing to the answer and is not an error.
        const Json notes = ok(at, "session_notes", {{"paths", {session.string(), "/nowhere.rpp"}}});
        ASSERT_EQ(notes.size(), 2u);
        // The newest note comes first, so the tagged one added earlier is second.
        EXPECT_EQ(notes[0]["body"], "fixed");
        EXPECT_EQ(notes[1], note);
        EXPECT_EQ(ok(at, "session_notes", {{"paths", Json::array()}}), Json::array());
        // The host has to be gone before its index files are deleted and a second one is started
        // on the same data folder.
        process.reset();  // the program ends
    }
    const Json side = parse_json_strict(testing::TempDir::read_file(night_dir / ".tolvane" / "notes.json"));
    ASSERT_EQ(side.size(), 2u);
    // Stored relative to the project folder with forward slashes, so the entry holds no path of
    // this machine.
    EXPECT_EQ(side[0]["session"], "Sessions/1M01 Opening/opening_v002.rpp");
    // The file keeps the notes in the order they were added, the reverse of what session_notes
    // answers.
    EXPECT_EQ(side[0]["tag"], "mix");
    // A note without a tag has no such key in the file, whereas the command answers with null.
    EXPECT_FALSE(side[1].contains("tag"));

    // A fresh index: the notes come back from the project folder.
    for (const char* file : {"index.sqlite", "index.sqlite-wal", "index.sqlite-shm"}) {
        // The write-ahead log and its shared-memory file belong to the database and go with it,
        // since the log can hold changes not yet in the main file. A file that is not there is no
        // error for remove.
        fs::remove(home / "app.tolvane.desktop" / file);
    }
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    // The data folder remembers neither the library nor its notes now, so there is nothing to
    // answer until the scan has read the project folders.
    EXPECT_EQ(ok(at, "session_notes", {{"paths", {session.string()}}}), Json::array());
    scan(at, events);
    const Json back = ok(at, "session_notes", {{"paths", {session.string()}}});
    ASSERT_EQ(back.size(), 2u);
    // Index 1 is again the older, tagged note, so its creation time has survived the new index as
    // well.
    EXPECT_EQ(back[1]["body"], note["body"]);
    EXPECT_EQ(back[1]["tag"], note["tag"]);
    EXPECT_EQ(back[1]["createdAt"], note["createdAt"]);
    EXPECT_EQ(back[1]["sessionPath"], session.string());
}

TEST_F(BrowseE2e, ImportCopiesIntoTheSuggestedFolderOnlyWhenEverySourceIsThere) {
    testing::TempDir outside{"browse-outside"};
    const fs::path wav = outside.write_file("Kick.WAV", "RIFF");
    const fs::path pdf = outside.write_file("brief.pdf", "%PDF");
    const fs::path later = outside.write_file("later.mov", "moov");
    // Only the path is made; no such file is written.
    const std::string missing = (outside / "missing.wav").string();

    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);

    std::size_t changes = events.count("index-changed");
    // A missing source, or a folder, is found before anything is copied.
    EXPECT_EQ(refused(at, "import_to_project",
                      {{"id", kNightId}, {"paths", {wav.string(), pdf.string(), missing, later.string()}}}),
              missing + " is not a file");
    EXPECT_EQ(refused(at, "import_to_project", {{"id", kNightId}, {"paths", {wav.string(), outside.path().string()}}}),
              outside.path().string() + " is not a file");
    // Kick.WAV and brief.pdf stand before the missing file in the request, so copying one by one
    // would have left them here.
    EXPECT_FALSE(fs::exists(night_dir / "03_Media/Audio"));
    EXPECT_FALSE(fs::exists(night_dir / "00_Admin/brief.pdf"));
    EXPECT_FALSE(fs::exists(night_dir / "03_Media/Picture"));

    Json copies = ok(at, "import_to_project", {{"id", kNightId}, {"paths", {wav.string(), later.string()}}});
    // The kind of file picks the subfolder, and the upper-case extension is recognized as audio
    // too.
    EXPECT_EQ(copies, (Json{night_dir.string() + "/03_Media/Audio/Kick.WAV",
                            night_dir.string() + "/03_Media/Picture/later.mov"}));
    EXPECT_TRUE(events.wait_past("index-changed", changes));
    copies = ok(at, "import_to_project", {{"id", kNightId}, {"paths", {wav.string()}}});
    // A name already taken is not overwritten: the copy gets a number before its extension, which
    // keeps its case.
    EXPECT_EQ(copies, (Json{night_dir.string() + "/03_Media/Audio/Kick (2).WAV"}));
    EXPECT_EQ(testing::TempDir::read_file(night_dir / "03_Media/Audio/Kick (2).WAV"), "RIFF");

    // The same kinds of file go to other folders in this project, References and Media instead of
    // Night Drive's numbered ones.
    const fs::path beta_dir = library / "alpha" / "Beta";
    EXPECT_EQ(ok(at, "import_to_project", {{"id", kBetaId}, {"paths", {pdf.string(), later.string()}}}),
              (Json{(beta_dir / "References/brief.pdf").string(), (beta_dir / "Media/later.mov").string()}));
    // Nothing to copy is a success with an empty list, but the project is still looked up, as the
    // next call shows.
    EXPECT_EQ(ok(at, "import_to_project", {{"id", kBetaId}, {"paths", Json::array()}}), Json::array());
    EXPECT_EQ(refused(at, "import_to_project", {{"id", "nope"}, {"paths", Json::array()}}), "Project not found");
}

}  // namespace
}  // namespace tolvane

namespace tolvane {
namespace {

// The running flags come from the live status; a stand-in for it shows that
// the catalogue answers with what it lists.
TEST(BrowseCommands, CatalogueRunningFlagsComeFromTheLiveStatus) {
    testing::AppFixture fx;
    fx.app()->services().running_daws = [](const AppHandle&) {
        return std::vector<std::string>{"reaper", "garageband", "unknown"};
    };
    auto answer = fx.call("daw_catalog");
    ASSERT_TRUE(answer.ok) << answer.error;
    const Json catalog = Json::parse(*answer.text());
    ASSERT_EQ(catalog.size(), 13u);
    std::vector<std::string> running;
    for (const auto& entry : catalog) {
        if (entry["running"] == true) running.push_back(entry["info"]["key"]);
        // Nothing has been scanned in this application, so each entry is listed with a count of
        // zero.
        EXPECT_EQ(entry["sessions"], 0);
    }
    // The unknown name neither adds an entry nor fails the command.
    EXPECT_EQ(running, (std::vector<std::string>{"reaper", "garageband"}));
}

}  // namespace
}  // namespace tolvane
