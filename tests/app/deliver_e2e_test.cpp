// Delivering to clients as the front end meets it: the real executable's
// browser host on a generated library whose bounces sox and ffmpeg made,
// driven over HTTP calls and events. Rendered files are measured again with
// libebur128 and the archive is read with Python's zipfile.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/clock.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/index/database.h"
#include "core/index/settings.h"
#include "core/model/project_meta.h"
#include "tests/app/event_stream.h"
#include "tests/app/ipc_expect.h"
#include "tests/app/test_host.h"
#include "tests/support/tolvane_process.h"
#include "tests/fixtures/file_loudness.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/run_tool.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/zip_inspect.h"
#include "tests/support/build_paths.h"
#include "tests/support/daw_process.h"
#include "tests/support/fake_protools.h"
#include "tests/support/fake_reaper.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::EventStream;
using testing::HttpAnswer;
using testing::ipc_ok;
using testing::ipc_refused;
using testing::LibraryBuilder;
using testing::TempDir;

// Builds a library of short generated bounces, starts the real program on it and checks deliveries
// from the offered sources to the finished folder, archive and register. The base fixture writes
// two clients' projects first, start() launches the program, and scan() must follow because later
// calls name projects by id. Calls that a test has to interrupt run on a second thread while the
// test watches the program's output or a fake DAW. Event positions and counts are taken before a
// call and waited on afterwards, so an early event is not missed.
constexpr auto kDeliverScanWait = 30s;

const std::string kDeliverNightId = "11111111-1111-4111-8111-111111111111";
const std::string kDeliverBetaId = "22222222-2222-4222-8222-222222222222";

// The file clock may count from another epoch than Unix time, so the seconds go through
// system_clock and from_sys instead of being stored directly.
void set_deliver_mtime(const fs::path& file, std::int64_t unix_secs) {
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(
                                  std::chrono::system_clock::time_point(std::chrono::seconds(unix_secs))));
}

// A failed ASSERT leaves only this helper. The caller goes on with its next line, though the test
// is already marked as failed.
void run_ok(const std::vector<std::string>& argv) {
    const auto run = testing::run_tool(argv);
    ASSERT_EQ(run.status, 0) << argv[0] << ": " << run.output;
}

// Integrated loudness of a file as ffmpeg and libebur128 measure it, both
// independent of the program under test.
double reference_lufs(const fs::path& file, std::size_t channels, std::uint32_t rate, const fs::path& scratch) {
    return testing::measure_file(file, channels, rate, scratch).integrated;
}

// A missing folder gives an empty list, because the error goes into ec instead of being thrown.
// The names are sorted since directory order is unspecified, and the expected lists below are
// written in that order.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds one entry of a run's source list. Without a stem the key is still sent, with null as its
// value.
Json source(const fs::path& path, const std::string& kind, const std::string& title, const std::string& number,
            std::optional<std::string> stem = std::nullopt) {
    return Json{{"path", path.string()},
                {"kind", kind},
                {"title", title},
                {"number", number},
                {"stem", stem ? Json(*stem) : Json(nullptr)}};
}

class DeliverE2e : public ::testing::Test {
protected:
    // GTEST_SKIP returns from this function at once, so without the tools no project is built. A
    // fixture that extends this SetUp has to ask IsSkipped() before it goes on.
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "python3"}) {
            if (!testing::tool_exists(tool)) GTEST_SKIP() << tool << " is needed";
        }
        const std::int64_t now = unix_seconds();
        ProjectMeta night = testing::sample_project_meta(kDeliverNightId, "Night Drive", "Sessions");
        night.client = "Nova";
        night.units = {Unit{"01", "Opening", "Mixing", "01 Opening"}, Unit{"02", "Chase", "Mixing", "02 Chase"}};
        night_dir = lib.project("Nova/Night Drive", night);
        // The session lies in the folder of unit 01, "01 Opening". The REAPER test later reports
        // this same file as the open project, which ties the render to Night Drive.
        lib.session("Nova/Night Drive/Sessions/01 Opening/Opening.rpp");
        opening = night_dir / "Bounces" / "Opening.wav";
        bass = night_dir / "Bounces" / "Stems" / "Opening Bass.flac";
        chase = night_dir / "Bounces" / "Chase.mp3";
        fs::create_directories(bass.parent_path());
        // The three bounces differ on purpose: 48000 Hz at 24 bits, 44100 Hz at 16 bits and an
        // MP3. A run that promises one common format therefore has to convert at least two of
        // them.
        run_ok({"sox", "-n", "-r", "48000", "-b", "24", "-c", "2", opening.string(), "synth", "4", "sine", "220",
                "sine", "330", "vol", "0.3"});
        run_ok({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", bass.string(), "synth", "4", "sine", "110", "vol",
                "0.25"});
        run_ok({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=4",
                "-ac", "2", "-c:a", "libmp3lame", "-b:a", "192k", chase.string()});
        // Opening is one minute old and Bass two, which fixes their order in a list sorted newest
        // first. Chase is alone in its unit, so its age doesn't matter.
        set_deliver_mtime(opening, now - 60);
        set_deliver_mtime(bass, now - 120);

        ProjectMeta beta = testing::sample_project_meta(kDeliverBetaId, "Beta", "Sessions");
        beta.client = "Alpha";
        beta.units = {Unit{"01", "Intro", "Mixing", "01 Intro"}};
        beta_dir = lib.project("Alpha/Beta", beta);
        intro = beta_dir / "Bounces" / "Intro.wav";
        fs::create_directories(intro.parent_path());
        run_ok({"sox", "-n", "-r", "44100", "-b", "16", "-c", "2", intro.string(), "synth", "3", "sine", "523", "vol",
                "0.2"});
    }

    // The given variables are laid over the default options, replacing one of the same name. The
    // call returns once the host's address has been read, so requests can follow directly.
    BrowserAddress start(std::map<std::string, std::optional<std::string>> env = {}) {
        auto options = testing::browser_host_options(testing::tolvane_exe(), home.path(), home / "stderr.txt");
        for (auto& [k, v] : env) options.env[k] = v;
        process = std::make_unique<testing::TolvaneProcess>(options);
        return testing::read_host_address(*process);
    }

    // Counts the finished scans before adding the root and waits for the count to grow, so an
    // earlier scan on the same stream isn't taken for this one. A failed ASSERT ends only this
    // helper, not the test that called it.
    void scan(const BrowserAddress& at, EventStream& events) {
        const std::size_t before = events.count("root-scanned");
        HttpAnswer added = call_ipc(at, "add_root", {{"path", library.path().string()}, {"kind", "library"}});
        ASSERT_EQ(added.status, 200) << added.body;
        ASSERT_TRUE(events.wait_past("root-scanned", before, kDeliverScanWait)) << process->stderr_text();
    }

    // The deliver-progress payloads from position `from` on.
    static std::vector<Json> progress_since(EventStream& events, std::size_t from) {
        std::vector<Json> out;
        for (const auto& e : events.since(from)) {
            if (e.name == "deliver-progress") out.push_back(e.data);
        }
        return out;
    }

    TempDir home{"deliver-e2e"};
    TempDir library{"deliver-lib"};
    // Takes its path from `library`, so it has to be declared after it.
    LibraryBuilder lib{library.path()};
    fs::path night_dir, beta_dir, opening, bass, chase, intro;
    // The last member is destroyed first, so the process object is gone before the folders it
    // works in are removed.
    std::unique_ptr<testing::TolvaneProcess> process;
};

TEST_F(DeliverE2e, SourcesSpecsRunsRegisterCancelAndFailure) {
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);
    // Read once and used for the folder names expected below, such as the date followed by " Stems
    // r1".
    const std::string date = today_local_date();
    const fs::path deliverables = night_dir / "Deliverables";

    // The bounces on disk, per unit, newest first.
    const Json sources = ipc_ok(at, "deliver_sources", {{"projectId", kDeliverNightId}});
    EXPECT_EQ(sources["deliverablesDir"], deliverables.string());
    EXPECT_EQ(sources["bouncesDir"], (night_dir / "Bounces").string());
    ASSERT_EQ(sources["units"].size(), 2u) << sources.dump();
    const Json& first = sources["units"][0];
    EXPECT_EQ(first["number"], "01");
    EXPECT_EQ(first["name"], "Opening");
    EXPECT_EQ(first["folder"], "01 Opening");
    ASSERT_EQ(first["found"].size(), 2u) << first.dump();
    // Comparing the compact text also fixes the order of the keys and that stem is present as
    // null. The modified time is copied from the answer itself, so this comparison doesn't check
    // its value.
    EXPECT_EQ(json_compact(first["found"][0]),
              fmt::format(R"({{"path":"{}","name":"Opening.wav","modified":{},"kind":"mix","stem":null,)"
                          R"("sampleRate":48000,"channels":2,"bits":24,"seconds":4.0}})",
                          opening.string(), first["found"][0]["modified"].get<std::int64_t>()));
    EXPECT_EQ(first["found"][1]["path"], bass.string());
    EXPECT_EQ(first["found"][1]["kind"], "stem");
    EXPECT_EQ(first["found"][1]["stem"], "Bass");
    // The FLAC is listed without format details, while the WAV above has them. A caller must be
    // ready for null in these fields.
    EXPECT_TRUE(first["found"][1]["sampleRate"].is_null());
    EXPECT_TRUE(first["found"][1]["seconds"].is_null());
    ASSERT_EQ(sources["units"][1]["found"].size(), 1u);
    EXPECT_EQ(sources["units"][1]["found"][0]["path"], chase.string());
    EXPECT_EQ(ipc_refused(at, "deliver_sources", {{"projectId", "nobody"}}), "Project not found");

    const Json specs = ipc_ok(at, "deliver_specs");
    // Eight specs are there before one is saved; the count of nine further down shows that the
    // user's spec is added to them.
    ASSERT_EQ(specs.size(), 8u);
    EXPECT_EQ(specs[4]["id"], "stems");
    const Json info = ipc_ok(at, "deliver_info");
    EXPECT_EQ(info["mp3"], true);
    EXPECT_TRUE(info["lame"].is_string()) << info.dump();

    // A run of the built-in stems spec: every deliverable, both sheets, the
    // archive, progress before each file and the sheets, then the events.
    std::size_t mark = events.size();
    // The call answers only when the run is over, so the folder, sheets and archive can be read
    // directly after it. The events arrive on another connection and still have to be waited for.
    const Json stems_run =
        ipc_ok(at, "deliver_run",
               {{"projectId", kDeliverNightId},
                {"specId", "stems"},
                {"sources",
                 {source(opening, "mix", "Opening", "01"), source(bass, "stem", "Opening", "01", "Bass"),
                  source(chase, "mix", "Chase", "02")}}});
    const fs::path stems_folder = deliverables / (date + " Stems r1");
    EXPECT_EQ(stems_run["folder"], stems_folder.string());
    EXPECT_EQ(stems_run["spec"], "Stems");
    EXPECT_EQ(stems_run["client"], "Nova");
    EXPECT_EQ(stems_run["revision"], 1);
    EXPECT_EQ(stems_run["status"], "ready");
    // A new delivery has had no status change yet, so both times are equal. Setting a status later
    // may move statusAt only forward.
    EXPECT_EQ(stems_run["statusAt"], stems_run["createdAt"]);
    EXPECT_EQ(stems_run["problems"], 0);
    EXPECT_EQ(stems_run["zip"], (deliverables / "Night Drive - Stems r1.zip").string());
    EXPECT_EQ(stems_run["sheet"], (stems_folder / "Delivery sheet.txt").string());
    const std::vector<std::string> stem_files = {"01 Opening (Mix).wav", "01 Opening - Bass (Stem).wav",
                                                 "02 Chase (Mix).wav"};
    ASSERT_EQ(stems_run["files"].size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const Json& f = stems_run["files"][i];
        SCOPED_TRACE(stem_files[i]);
        EXPECT_EQ(f["name"], stem_files[i]);
        EXPECT_EQ(f["sampleRate"], 48000);
        EXPECT_EQ(f["bits"], 24);
        EXPECT_EQ(f["channels"], 2);
        // One source is an MP3, and encoders pad those to whole frames of 1152 samples, about
        // 0.026 seconds at 44100 Hz. The tolerance leaves room for about two frames.
        EXPECT_NEAR(f["seconds"].get<double>(), 4.0, 0.06);
        // The loudness the program reports is compared with a separate measurement of the written
        // file, so an error in its own meter can't confirm itself.
        EXPECT_NEAR(f["after"]["integrated"].get<double>(),
                    reference_lufs(f["path"].get<std::string>(), 2, 48000, home.path()), 0.11);
    }
    EXPECT_EQ(names_in(stems_folder),
              (std::vector<std::string>{"01 Opening (Mix).wav", "01 Opening - Bass (Stem).wav", "02 Chase (Mix).wav",
                                        "Delivery sheet.csv", "Delivery sheet.txt"}));
    const std::string csv = TempDir::read_file(stems_folder / "Delivery sheet.csv");
    std::vector<std::string> csv_lines;
    // Cuts the text at each newline; text after the last newline would be dropped. Four lines are
    // a heading and three files, so index 2 is the second file, the bass stem.
    for (std::size_t from = 0, lf; (lf = csv.find('\n', from)) != std::string::npos; from = lf + 1) {
        csv_lines.push_back(csv.substr(from, lf - from));
    }
    ASSERT_EQ(csv_lines.size(), 4u) << csv;
    // The row gives the delivered format, 48000 Hz and 24 bits, not the 44100 Hz and 16 bits of
    // the bass source.
    EXPECT_EQ(csv_lines[2].rfind("\"01 Opening - Bass (Stem).wav\",\"Stem\",\"Opening\",WAV,48000,24,,2,", 0), 0u)
        << csv_lines[2];
    const std::string sheet = TempDir::read_file(stems_folder / "Delivery sheet.txt");
    // The inner find gives the first newline and the outer one the second, so this takes the first
    // two lines with their line ends.
    EXPECT_EQ(sheet.substr(0, sheet.find('\n', sheet.find('\n') + 1) + 1),
              fmt::format("Night Drive for Nova\nStems \u00b7 revision 1 \u00b7 {}\n", date));
    const Json entries = testing::inspect_zip(stems_run["zip"].get<std::string>());
    ASSERT_EQ(entries.size(), 5u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i]["name"], stem_files[i]);
        // In a ZIP archive method 0 means stored and 8 means deflated. The audio goes in
        // uncompressed, while the CSV sheet further down is compressed.
        EXPECT_EQ(entries[i]["method"], 0);
        EXPECT_EQ(entries[i]["size"], fs::file_size(stems_folder / stem_files[i]));
    }
    EXPECT_EQ(entries[3]["name"], "Delivery sheet.txt");
    EXPECT_EQ(entries[3]["data"], sheet);
    EXPECT_EQ(entries[4]["name"], "Delivery sheet.csv");
    EXPECT_EQ(entries[4]["method"], 8);
    // Gives the position of the event. The check for index-changed starts one past it, so an
    // index-changed that came earlier would not satisfy it.
    const auto changed = events.wait_for("deliveries-changed", mark);
    ASSERT_TRUE(changed);
    const std::vector<Json> progress = progress_since(events, mark);
    // Three files and one step for the sheets. `done` counts the finished files, so it is 0 while
    // the first is being made and reaches 3 only for the sheets.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(json_compact(progress[0]), R"({"done":0,"total":3,"current":"Opening · Mix"})");
    EXPECT_EQ(json_compact(progress[1]), R"({"done":1,"total":3,"current":"Opening · Stem"})");
    EXPECT_EQ(json_compact(progress[2]), R"({"done":2,"total":3,"current":"Chase · Mix"})");
    EXPECT_EQ(json_compact(progress[3]), R"({"done":3,"total":3,"current":"Writing the delivery sheet"})");
    EXPECT_TRUE(events.wait_for("index-changed", *changed + 1)) << "index-changed follows deliveries-changed";

    // Broadcast loudness: normalized, and measured so by the reference too.
    const Json r128 =
        ipc_ok(at, "deliver_run",
               {{"projectId", kDeliverNightId},
                {"specId", "ebu-r128"},
                {"sources", {source(opening, "mix", "Opening", "01"), source(chase, "mix", "Chase", "02")}}});
    ASSERT_EQ(r128["files"].size(), 2u);
    // This spec makes no archive, and the field is null rather than an empty path.
    EXPECT_EQ(r128["zip"], nullptr);
    for (const Json& f : r128["files"]) {
        SCOPED_TRACE(f["name"].get<std::string>());
        EXPECT_EQ(f["ok"], true) << f.dump();
        // The target is -23 LUFS. Both sources are measured after the run, so a file that was
        // converted without being normalized would show here.
        EXPECT_NEAR(reference_lufs(f["path"].get<std::string>(), 2, 48000, home.path()), -23.0, 0.5);
    }

    // Another client's delivery, in MP3.
    const Json review = ipc_ok(
        at, "deliver_run",
        {{"projectId", kDeliverBetaId}, {"specId", "review"}, {"sources", {source(intro, "mix", "Intro", "01")}}});
    ASSERT_EQ(review["files"].size(), 1u);
    EXPECT_EQ(review["files"][0]["name"], "01 Intro (Review).mp3");
    EXPECT_EQ(review["files"][0]["kbps"], 320);
    EXPECT_NEAR(review["files"][0]["after"]["integrated"].get<double>(),
                reference_lufs(review["files"][0]["path"].get<std::string>(), 2, 44100, home.path()), 0.3);
    // One MP3 and the two delivery sheets.
    EXPECT_EQ(testing::inspect_zip(review["zip"].get<std::string>()).size(), 3u);

    // The register, per project and per client.
    const Json night_list = ipc_ok(at, "deliveries_list", {{"projectId", kDeliverNightId}});
    ASSERT_EQ(night_list.size(), 2u);
    // Compared as a set, so the order of the two runs is not part of this check.
    const std::set<std::string> night_ids = {night_list[0]["id"].get<std::string>(),
                                             night_list[1]["id"].get<std::string>()};
    EXPECT_EQ(night_ids, (std::set<std::string>{stems_run["id"].get<std::string>(), r128["id"].get<std::string>()}));
    EXPECT_EQ(ipc_ok(at, "deliveries_list", {{"projectId", nullptr}}).size(), 3u);
    // Leaving projectId out means the same as sending null: the two Night Drive runs and the Beta
    // run are all listed.
    EXPECT_EQ(ipc_ok(at, "deliveries_list").size(), 3u);
    const Json by_client = ipc_ok(at, "deliveries_by_client");
    ASSERT_EQ(by_client.size(), 2u) << by_client.dump();
    std::map<std::string, std::size_t> per_client;
    for (const Json& g : by_client) per_client[g["client"].get<std::string>()] = g["deliveries"].size();
    EXPECT_EQ(per_client, (std::map<std::string, std::size_t>{{"Alpha", 1}, {"Nova", 2}}));
    // The client with the newest delivery comes first. Equal times are allowed, as the runs can
    // follow each other within one tick of the clock.
    EXPECT_GE(by_client[0]["deliveries"][0]["createdAt"].get<std::int64_t>(),
              by_client[1]["deliveries"][0]["createdAt"].get<std::int64_t>());

    // A user spec, and a run of five bounces whose second is a pipe: the
    // pipe is refused before it is opened (it would hold the run, its
    // cancel and the program's exit until a writer came), so the run stops
    // there with that reason and its folder goes to the trash.
    const Json quick = ipc_ok(
        at, "deliver_save_spec",
        {{"spec", {{"id", ""}, {"name", "Quick"}, {"items", {{{"label", "WAV"}, {"format", "wav"}, {"bits", 16}}}}}}});
    // An empty id asks for a new spec, and the program answers with an id of its own. Later runs
    // have to use that id and not the name.
    EXPECT_EQ(quick["id"].get<std::string>().rfind("custom-", 0), 0u);
    EXPECT_EQ(ipc_ok(at, "deliver_specs").size(), 9u);
    const fs::path fifo = home / "pipe" / "Track 2.wav";
    fs::create_directories(fifo.parent_path());
    // The pipe has a .wav name in a real folder, so nothing but its file type sets it apart from a
    // bounce.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A good bounce comes first, so one file is finished before the pipe is reached; three more
    // follow, so there is work left that must not be done.
    Json five = Json::array();
    five.push_back(source(opening, "mix", "Track 1", "01"));
    five.push_back(source(fifo, "mix", "Track 2", "02"));
    for (int i = 3; i <= 5; ++i)
        five.push_back(source(chase, "mix", fmt::format("Track {}", i), fmt::format("0{}", i)));
    mark = events.size();
    // Used twice below: to wait for the run after the cancel, and to show at the end that the
    // refused runs announced nothing.
    const std::size_t changes_before = events.count("deliveries-changed");
    const HttpAnswer stopped =
        call_ipc(at, "deliver_run", {{"projectId", kDeliverNightId}, {"specId", quick["id"]}, {"sources", five}});
    EXPECT_EQ(stopped.status, 400);
    EXPECT_EQ(stopped.body, "opening " + fifo.string() + ": not a regular file (a pipe, a device or a socket)");
    const std::string quick_folder = date + " Quick r1";
    EXPECT_FALSE(fs::exists(deliverables / quick_folder));
    // Only the first of the five files was made. The note beside it marks the folder, so that
    // someone who finds it in the trash doesn't take it for a complete delivery.
    EXPECT_EQ(names_in(home / "Trash" / "files" / quick_folder),
              (std::vector<std::string>{"01 Track 1 (WAV).wav",
                                        "UNFINISHED - Tolvane stopped while making this delivery.txt"}));
    // The first file is announced with done 0 and the pipe with done 1, so a value of 2 would mean
    // that the run went on to the third source.
    for (const Json& p : progress_since(events, mark)) EXPECT_LT(p["done"].get<int>(), 2) << p.dump();

    // A cancel while nothing runs does not stop the next delivery.
    ipc_ok(at, "deliver_cancel");
    // A cancel that was remembered while nothing ran would stop this run with a refusal.
    const Json after_cancel = ipc_ok(at, "deliver_run",
                                     {{"projectId", kDeliverNightId},
                                      {"specId", quick["id"]},
                                      {"sources", {source(opening, "mix", "Opening", "01")}}});
    // Revision 1 again: the stopped run left neither a folder nor a row that would take up the
    // number.
    EXPECT_EQ(after_cancel["revision"], 1);
    EXPECT_EQ(after_cancel["folder"], (deliverables / quick_folder).string());
    ASSERT_TRUE(events.wait_past("deliveries-changed", changes_before));

    // A failing run leaves nothing behind: no folder, no archive, no row.
    const fs::path broken = home.write_file("broken/Broken.wav", "words, not audio");
    const std::vector<std::string> before = names_in(deliverables);
    // Together with the folder names this is the state before the failures. The stems run below
    // finishes Opening before it meets the broken file, so there is real output to take away
    // again.
    const std::size_t rows = ipc_ok(at, "deliveries_list").size();
    const std::string failed =
        ipc_refused(at, "deliver_run",
                    {{"projectId", kDeliverNightId},
                     {"specId", "stems"},
                     {"sources", {source(opening, "mix", "Opening", "01"), source(broken, "mix", "Broken", "02")}}});
    EXPECT_EQ(failed,
              broken.string() + " isn't an audio file Tolvane can read (Invalid data found when processing input)");
    EXPECT_EQ(names_in(deliverables), before);
    EXPECT_EQ(ipc_ok(at, "deliveries_list").size(), rows);
    // The source list is empty here as well, yet the answer is about the spec, so the spec is
    // looked up before the sources are counted. The next call uses an existing spec to reach the
    // second refusal.
    EXPECT_EQ(ipc_refused(at, "deliver_run",
                          {{"projectId", kDeliverNightId}, {"specId", "gone"}, {"sources", Json::array()}}),
              "That spec no longer exists");
    EXPECT_EQ(
        ipc_refused(at, "deliver_run", {{"projectId", kDeliverNightId}, {"specId", "cd"}, {"sources", Json::array()}}),
        "Choose at least one bounce to deliver");
    EXPECT_EQ(names_in(deliverables), before);
    EXPECT_EQ(events.count("deliveries-changed"), changes_before + 1) << "only the run after the cancel";

    // Status, note and removal from the register; the files stay.
    const std::string id = stems_run["id"].get<std::string>();
    // From here `mark` holds a number of events, not a position in the stream as before.
    mark = events.count("deliveries-changed");
    EXPECT_TRUE(ipc_ok(at, "delivery_set_status", {{"id", id}, {"status", "sent"}, {"note", "By mail"}}).is_null());
    Json row = ipc_ok(at, "deliveries_list", {{"projectId", kDeliverNightId}});
    // Returns a copy of the row with the stems run's id, or null JSON when it isn't listed. The
    // null is what shows further down that the row was removed.
    auto find = [&](const Json& list) {
        for (const Json& d : list) {
            if (d["id"] == id) return d;
        }
        return Json();
    };
    EXPECT_EQ(find(row)["status"], "sent");
    EXPECT_EQ(find(row)["note"], "By mail");
    EXPECT_GE(find(row)["statusAt"].get<std::int64_t>(), stems_run["createdAt"].get<std::int64_t>());
    EXPECT_TRUE(ipc_ok(at, "delivery_set_status", {{"id", id}, {"status", "approved"}}).is_null());
    // The second change sent no note, and a note left out keeps the stored one.
    EXPECT_EQ(find(ipc_ok(at, "deliveries_list"))["note"], "By mail");
    // Status names are matched with their case, so "Sent" is unknown although "sent" was accepted.
    EXPECT_EQ(ipc_refused(at, "delivery_set_status", {{"id", id}, {"status", "Sent"}}), "Unknown status Sent");
    EXPECT_TRUE(ipc_ok(at, "delivery_delete", {{"id", id}}).is_null());
    EXPECT_TRUE(find(ipc_ok(at, "deliveries_list")).is_null());
    EXPECT_TRUE(fs::exists(stems_folder / "01 Opening (Mix).wav"));
    EXPECT_TRUE(fs::exists(stems_run["zip"].get<std::string>()));
    EXPECT_EQ(ipc_refused(at, "delivery_set_status", {{"id", id}, {"status", "sent"}}), "No such delivery");
    // Deleting a row that is already gone succeeds, while setting its status was refused just
    // above.
    EXPECT_TRUE(ipc_ok(at, "delivery_delete", {{"id", id}}).is_null());
    // The two status changes and the first removal are three events, so the count has to pass mark
    // + 2.
    EXPECT_TRUE(events.wait_past("deliveries-changed", mark + 2));
}

// How long a held run or a stopping program may take on a loaded machine,
// and how often the test looks meanwhile.
constexpr auto kDeliverHeldWait = 60s;
constexpr auto kDeliverExitWait = 30s;
constexpr auto kDeliverLookStep = 5ms;

// Runs held once their first file is made, as the second starts (a test seam
// of the program), so that a stop arrives at a known point: a cancel, or the
// polite termination signal, lets the file under way finish and stops the
// run before the next one; its folder goes to the Trash marked unfinished,
// and on the signal the program ends without waiting for the rest.
class DeliverStopE2e : public DeliverE2e {
protected:
    // The value 1 for the hold is the number of finished files after which the run waits; held()
    // looks for the same number in the program's output.
    BrowserAddress start_held() {
        return start({{"TOLVANE_TEST_COMMANDS", "1"}, {"TOLVANE_TEST_DELIVER_HOLD_AFTER", "1"}});
    }

    // Looks at the program's stderr until the hold is reported, or returns false after the longest
    // wait. Callers have to assert on it, because a stop sent before the hold would come at an
    // unknown point of the run.
    bool held() {
        const auto until = std::chrono::steady_clock::now() + kDeliverHeldWait;
        while (std::chrono::steady_clock::now() < until) {
            if (process->stderr_text().find("delivery held after 1 files") != std::string::npos) return true;
            std::this_thread::sleep_for(kDeliverLookStep);
        }
        return false;
    }

    Json quick_spec(const BrowserAddress& at) {
        return ipc_ok(
            at, "deliver_save_spec",
            {{"spec",
              {{"id", ""}, {"name", "Quick"}, {"items", {{{"label", "WAV"}, {"format", "wav"}, {"bits", 16}}}}}}});
    }

    // The same bounce goes in three times under different titles and numbers, so the output names
    // differ, as in "02 Track 2 (WAV).wav", and show how far the run got.
    Json three_tracks() const {
        Json three = Json::array();
        for (int i = 1; i <= 3; ++i)
            three.push_back(source(opening, "mix", fmt::format("Track {}", i), fmt::format("0{}", i)));
        return three;
    }

    // What the stopped run left: its folder is in the Trash with the two
    // files made and the mark, never the third, and nothing under the
    // deliverables looks finished.
    void expect_stopped_before_the_third_file() {
        const std::string folder = today_local_date() + " Quick r1";
        EXPECT_FALSE(fs::exists(night_dir / "Deliverables" / folder));
        // The second file is there because the stop came as it was being started, and a file under
        // way is finished. The home is new for each test, so the revision is 1.
        EXPECT_EQ(names_in(home / "Trash" / "files" / folder),
                  (std::vector<std::string>{"01 Track 1 (WAV).wav", "02 Track 2 (WAV).wav",
                                            "UNFINISHED - Tolvane stopped while making this delivery.txt"}));
    }
};

TEST_F(DeliverStopE2e, ACancelDuringARunStopsItBeforeTheNextFile) {
    const BrowserAddress at = start_held();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);
    const Json quick = quick_spec(at);
    const std::size_t mark = events.size();
    // The call blocks until the run is over, so it needs its own thread; the cancel has to be sent
    // from this one meanwhile.
    std::future<HttpAnswer> run = std::async(std::launch::async, [&] {
        return call_ipc(at, "deliver_run",
                        {{"projectId", kDeliverNightId}, {"specId", quick["id"]}, {"sources", three_tracks()}});
    });
    ASSERT_TRUE(held()) << process->stderr_text();
    ipc_ok(at, "deliver_cancel");
    const HttpAnswer stopped = run.get();
    EXPECT_EQ(stopped.status, 400);
    EXPECT_EQ(stopped.body, "Stopped");
    expect_stopped_before_the_third_file();
    // The third file would have been announced with done 2.
    for (const Json& p : progress_since(events, mark)) EXPECT_LT(p["done"].get<int>(), 2) << p.dump();
    EXPECT_TRUE(ipc_ok(at, "deliveries_list").empty());
}

TEST_F(DeliverStopE2e, ThePoliteSignalEndsTheProgramPromptlyWhileARunIsUnderWay) {
    const BrowserAddress at = start_held();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);
    const Json quick = quick_spec(at);

    // A pipe as a bounce is refused before it is opened, which would wait
    // for a writer that never comes.
    const fs::path fifo = home / "pipe" / "Track 1.wav";
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The run is refused at its first source. No file is finished, so the hold after one file
    // isn't reached and this call returns without a cancel.
    EXPECT_EQ(ipc_refused(at, "deliver_run",
                          {{"projectId", kDeliverNightId},
                           {"specId", quick["id"]},
                           {"sources", {source(fifo, "mix", "Track 1", "01")}}}),
              "opening " + fifo.string() + ": not a regular file (a pipe, a device or a socket)");
    // Both runs use the same date, spec and revision and so the same folder name. Emptying the
    // Trash makes sure that what is found there later comes from the run stopped by the signal.
    fs::remove_all(home / "Trash");

    std::future<HttpAnswer> run = std::async(std::launch::async, [&] {
        return call_ipc(at, "deliver_run",
                        {{"projectId", kDeliverNightId}, {"specId", quick["id"]}, {"sources", three_tracks()}});
    });
    ASSERT_TRUE(held()) << process->stderr_text();
    process->signal(SIGTERM);
    // Exit status 0 means that the program handled the signal and ended by itself; the default
    // action of SIGTERM would have killed it.
    EXPECT_EQ(process->wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(kDeliverExitWait)), 0)
        << process->stderr_text();
    // Waits for the call to end without reading its answer, since the program may go away before
    // it has sent one. wait() also doesn't rethrow an exception from the call, which get() would.
    run.wait();
    expect_stopped_before_the_third_file();
}

// REAPER busy with a render of hours answers nothing, and the program waits
// for it on a worker; the polite signal still ends the program promptly,
// the wait given up rather than waited out.
TEST_F(DeliverStopE2e, ThePoliteSignalEndsTheProgramWhileREAPERHoldsARender) {
    if (!testing::tool_exists("lua5.4")) GTEST_SKIP() << "lua5.4 is needed";
    // The folder for REAPER's configuration exists before the program starts and the bridge is
    // installed.
    fs::create_directories(home / "config" / "REAPER");
    const BrowserAddress at = start({{"TOLVANE_TEST_COMMANDS", "1"}});
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);
    const Json installed = ipc_ok(at, "install_reaper_bridge");
    const std::size_t before_reaper = events.size();
    // Puts a process named reaper into the process table under the test's home, so REAPER looks as
    // if it were running.
    testing::DawProcess reaper_program(testing::process_table(home.path()), "reaper");
    const fs::path session = night_dir / "Sessions" / "01 Opening" / "Opening.rpp";
    testing::FakeReaperScene scene;
    scene.project = testing::FakeReaperProject{};
    scene.project->name = "Opening.rpp";
    scene.project->file = session.string();
    // The fake accepts the render and gives no answer, which keeps the program waiting until the
    // signal comes.
    scene.render_hangs = true;
    testing::FakeReaper reaper(home / "reaper-work", installed["startupPath"].get<std::string>(), scene);
    // The render works on the open session, so the test first waits until the live status names
    // this project's file. An earlier call could be refused because no session is known yet.
    ASSERT_TRUE(events.wait_for_data(
        "live-changed", before_reaper,
        [&](const Json& s) { return !s["reaper"].is_null() && s["reaper"]["project"]["path"] == session.string(); }))
        << process->stderr_text() << reaper.errors();

    std::future<HttpAnswer> render = std::async(std::launch::async, [&] {
        return call_ipc(at, "deliver_render", {{"projectId", kDeliverNightId}, {"stems", false}});
    });
    // On failure the message reads the call's answer only if it is ready, because get() on an
    // unfinished call would block.
    ASSERT_TRUE(reaper.wait_for_calls("render held", 1))
        << (render.wait_for(0s) == std::future_status::ready ? render.get().body : "no answer yet")
        << process->stderr_text() << reaper.errors();
    process->signal(SIGTERM);
    EXPECT_EQ(process->wait_exit(std::chrono::duration_cast<std::chrono::milliseconds>(kDeliverExitWait)), 0)
        << process->stderr_text();
    render.wait();
}

// The duration of a written file as ffprobe reads it.
double probed_seconds(const fs::path& file) {
    const auto run = testing::run_tool({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                        "default=noprint_wrappers=1:nokey=1", file.string()});
    EXPECT_EQ(run.status, 0) << run.output;
    // The options above leave only the bare number in the output; stod throws if there is
    // something else at its start.
    return std::stod(run.output);
}

// An album named like its title track, which is not the first track: each
// track is offered its own bounce (each bounce is as long as its track's
// number of half seconds), and the builder's pick for the title track, the
// newest it is offered, ships the title track's audio.
TEST_F(DeliverE2e, TheTitleTrackOfAnAlbumNamedLikeItGetsItsOwnBounce) {
    const std::string album_id = "33333333-3333-4333-8333-333333333333";
    ProjectMeta album = testing::sample_project_meta(album_id, "Afterglow", "Sessions");
    album.client = "Nova";
    const std::vector<std::string> tracks = {"Daybreak", "Afterglow", "Neon Rain", "Paper Hearts"};
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const std::string number = fmt::format("0{}", i + 1);
        // Index 1 gives number "02", title "Afterglow" and folder "02 Afterglow". The title is the
        // same as the album's name, which is the case under test.
        album.units.push_back(Unit{number, tracks[i], "Mixing", number + " " + tracks[i]});
    }
    const fs::path album_dir = lib.project("Nova/Afterglow", album);
    const std::int64_t now = unix_seconds();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const fs::path bounce = album_dir / "Bounces" / (tracks[i] + ".wav");
        fs::create_directories(bounce.parent_path());
        // Lengths are 0.5, 1.0, 1.5 and 2.0 seconds, so the length of a delivered file tells which
        // track it was made from.
        run_ok({"sox", "-n", "-r", "48000", "-b", "24", "-c", "2", bounce.string(), "synth",
                fmt::format("{}", 0.5 * static_cast<double>(i + 1)), "sine", "440", "vol", "0.2"});
        // One second apart, with the last track newest. If the title track were offered all four
        // bounces, the newest would be Paper Hearts at 2.0 seconds, not its own at 1.0.
        set_deliver_mtime(bounce, now - 100 + static_cast<std::int64_t>(i));  // Paper Hearts newest
    }
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);

    const Json sources = ipc_ok(at, "deliver_sources", {{"projectId", album_id}});
    ASSERT_EQ(sources["units"].size(), tracks.size()) << sources.dump();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Json& found = sources["units"][i]["found"];
        SCOPED_TRACE(tracks[i]);
        // Exactly one bounce per track: a match on the album's name would give the title track
        // more.
        ASSERT_EQ(found.size(), 1u) << found.dump();
        EXPECT_EQ(found[0]["name"], tracks[i] + ".wav");
    }

    const Json& title = sources["units"][1];
    const Json run =
        ipc_ok(at, "deliver_run",
               {{"projectId", album_id},
                {"specId", "stems"},
                {"sources", {source(title["found"][0]["path"].get<std::string>(), "mix", "Afterglow", "02")}}});
    ASSERT_EQ(run["files"].size(), 1u) << run.dump();
    EXPECT_EQ(run["files"][0]["name"], "02 Afterglow (Mix).wav");
    // Afterglow is the second track, so its audio lasts 2 times 0.5 seconds. The tolerance is far
    // smaller than the half second between neighbouring tracks.
    EXPECT_NEAR(probed_seconds(run["files"][0]["path"].get<std::string>()), 1.0, 0.01);
}

// Pro Tools bounces the mix of the session it has open, through the fake
// scripting service; the export request is checked byte for byte.
class DeliverRenderE2e : public DeliverE2e {
protected:
    // A skip in the base SetUp ends only that function, so it is checked here before going on. The
    // setting is written before a test starts the program, which then finds the fake's address
    // from its first moment, and the database handle is closed when this function returns.
    void SetUp() override {
        DeliverE2e::SetUp();
        if (IsSkipped()) return;
        fs::create_directories(home / "app.tolvane.desktop");
        Database db = open_index_db(home / "app.tolvane.desktop" / "index.sqlite");
        put_setting(db, kSettingProtoolsAddress, fake.address());
    }

    // Prepares the fake's answers about the open session. Folder and name are given separately,
    // and the program is expected to join them, so "Opening_v002" in the unit's folder shows up as
    // Opening_v002.ptx. The rate SR_44100 comes back as 44100 in the export request.
    void open_in_pro_tools(const fs::path& folder, const std::string& name) {
        namespace cmd = ptsl::cmd;
        fake.answer(cmd::kSessionPath,
                    testing::FakeReply::done(Json{{"session_path", {{"path", folder.string() + "/"}}}}.dump()));
        fake.answer(cmd::kSessionName, testing::FakeReply::done(Json{{"session_name", name}}.dump()));
        fake.answer(cmd::kTransportState, testing::FakeReply::done(R"({"current_setting":"TS_TransportStopped"})"));
        fake.answer(cmd::kSampleRate, testing::FakeReply::done(R"({"sample_rate":"SR_44100"})"));
    }

    // Waits for the live status to show the session at `path`.
    bool pro_tools_shows(EventStream& events, const fs::path& path) {
        // Goes through the live-changed events one by one, starting each search just past the last
        // one found. Statuses without Pro Tools or with another path are passed over, and the
        // search ends with false when no further event comes in time.
        for (std::size_t from = 0;;) {
            const auto at = events.wait_for("live-changed", from);
            if (!at) return false;
            const Json state = events.since(*at).front().data;
            if (state["protools"].is_object() && state["protools"]["path"] == path.string()) return true;
            from = *at + 1;
        }
    }

    testing::FakeProTools fake;
};

TEST_F(DeliverRenderE2e, ProToolsBouncesTheMixIntoTheBounceFolder) {
    const fs::path session_folder = night_dir / "Sessions" / "01 Opening";
    // The fake can already answer before the program starts, yet the first render below is
    // refused: the session counts only once a Pro Tools process is in the process table.
    open_in_pro_tools(session_folder, "Opening_v002");
    const BrowserAddress at = start({{"TOLVANE_TEST_COMMANDS", "1"}});
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    scan(at, events);
    EXPECT_EQ(ipc_refused(at, "deliver_render", {{"projectId", kDeliverNightId}, {"stems", false}}),
              "Open one of this project's sessions in REAPER (with the Tolvane bridge) or Pro Tools, then render.");
    // Pro Tools starts: the live poll finds it and its session.
    testing::DawProcess pro_tools(testing::process_table(home.path()), "Pro Tools");
    ASSERT_TRUE(pro_tools_shows(events, session_folder / "Opening_v002.ptx")) << process->stderr_text();
    // The part after "bus:" becomes the source's name in the export request, "Mix Bus" with
    // source_type 2.
    ipc_ok(at, "set_setting", {{"key", "protools.mixSource"}, {"value", "bus:Mix Bus"}});

    EXPECT_EQ(ipc_refused(at, "deliver_render", {{"projectId", kDeliverNightId}, {"stems", true}}),
              "For stems from Pro Tools, bounce them in Pro Tools (File \u203a Bounce Mix with several sources); "
              "Tolvane picks them up from the Bounces folder.");

    // Pro Tools writes the bounce while the request is in its hands.
    const std::string date = today_local_date();
    const fs::path bounces = night_dir / "Bounces";
    // The fake takes the request but holds its answer until release_hung(), which gives the test
    // time to write the bounce while the program is waiting.
    fake.answer(ptsl::cmd::kExportMix, testing::FakeReply::done().hung());
    const std::size_t changes = events.count("index-changed");
    auto render = std::async(std::launch::async, [&] {
        return call_ipc(at, "deliver_render", {{"projectId", kDeliverNightId}, {"stems", false}});
    });
    // Waits until the request has arrived, so that its body can be read and the file isn't written
    // before the program has chosen the name.
    ASSERT_TRUE(fake.wait_for_command(ptsl::cmd::kExportMix, 1));
    std::string body;
    for (const auto& seen : fake.requests()) {
        if (seen.command == ptsl::cmd::kExportMix) body = seen.body;
    }
    // The file name is made from the session's name without its _v002 and carries the date but no
    // extension. The directory is the project's Bounces folder, written without a slash at its
    // end.
    EXPECT_EQ(body, fmt::format(
                        R"({{"audio_info":{{"bit_depth":3,"compression_type":2,"delivery_format":3,"export_format":4,)"
                        R"("pad_to_frame_boundary":2,"sample_rate":44100}},"file_name":"Opening mix {}","file_type":3,)"
                        R"("files_list":[{{"name":"Mix Bus","source_type":2}}],"location_info":{{"directory":"{}",)"
                        R"("file_destination":3,"import_after_bounce":2}},"mix_source_list":[{{"name":"Mix Bus",)"
                        R"("source_type":2}}],"offline_bounce":3}})",
                        date, bounces.string()));
    const fs::path bounce = bounces / fmt::format("Opening mix {}.wav", date);
    // Four bytes are enough here: the answer below reports the file as the bounce although it
    // holds no audio.
    home.write_file(bounce, "RIFF");
    fake.release_hung();
    const HttpAnswer rendered = render.get();
    ASSERT_EQ(rendered.status, 200) << rendered.body;
    EXPECT_EQ(rendered.json(), Json::array({bounce.string()}));
    EXPECT_TRUE(events.wait_past("index-changed", changes));

    // Pro Tools says done but nothing came: the answer says where it was
    // asked to write the bounce. The name moved on past the first bounce.
    auto missing = std::async(std::launch::async, [&] {
        return call_ipc(at, "deliver_render", {{"projectId", kDeliverNightId}, {"stems", false}});
    });
    // The count is 2 because the first request is still counted; waiting for 1 would return at
    // once and could release the answer too early.
    ASSERT_TRUE(fake.wait_for_command(ptsl::cmd::kExportMix, 2));
    fake.release_hung();
    const HttpAnswer nothing = missing.get();
    EXPECT_EQ(nothing.status, 400);
    // The first bounce from today still has the plain name, so the second request asks for the
    // name with " 2" added. The refusal names that file and the folder, so the reader can look
    // there.
    EXPECT_EQ(nothing.body, fmt::format("Pro Tools said the bounce is done, but Opening mix {} 2.wav isn't there. Pro "
                                        "Tools was asked to write it into {}; check Pro Tools' bounce settings and "
                                        "that folder.",
                                        date, bounces.string()));
}

}  // namespace
}  // namespace tolvane
