// Scanning and watching as the front end meets them: the real executable,
// its browser host's calls and its events, on libraries written to disk.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "core/index/database.h"
#include "core/index/sessions.h"
#include "tests/app/event_stream.h"
#include "tests/app/tolvane_process.h"
#include "tests/fixtures/index_rows.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BrowserAddress;
using testing::call_ipc;
using testing::Event;
using testing::EventStream;
using testing::kEventWait;
using testing::HttpAnswer;
using testing::LibraryBuilder;
using testing::TempDir;

constexpr auto kStartWait = 20s;

using testing::keys_of;

class ScanE2e : public ::testing::Test {
protected:
    BrowserAddress start() {
        testing::ProcessOptions options =
            testing::browser_host_options(TOLVANE_EXE, home.path(), home / "stderr.txt");
        options.env["TOLVANE_TEST_COMMANDS"] = "1";
        process = std::make_unique<testing::TolvaneProcess>(options);
        auto line = process->read_line(kStartWait);
        EXPECT_TRUE(line) << process->stderr_text();
        auto at = BrowserAddress::from_line(line.value_or(""));
        EXPECT_TRUE(at) << line.value_or("(no line)");
        return at.value_or(BrowserAddress{});
    }

    Json ok(const BrowserAddress& at, const std::string& command, const Json& args = Json::object()) {
        HttpAnswer answer = call_ipc(at, command, args);
        EXPECT_EQ(answer.status, 200) << command << ": " << answer.body;
        return answer.status == 200 ? answer.json() : Json();
    }

    // Adds the library and waits for its "root-scanned"; the position of the
    // first event after the call.
    std::size_t add_library(const BrowserAddress& at, EventStream& events) {
        const std::size_t first = events.size();
        const Json root = ok(at, "add_root", {{"path", lib.root().string()}, {"kind", "library"}});
        EXPECT_EQ(root.value("path", ""), lib.root().string());
        EXPECT_TRUE(events.wait_for("root-scanned", first)) << process->stderr_text();
        EXPECT_TRUE(events.wait_for("index-changed", first));
        return first;
    }

    Database index() { return open_index_db(home / "app.tolvane.desktop" / "index.sqlite"); }
    std::map<std::string, SessionRow> indexed() {
        Database db = index();
        return testing::session_rows(db);
    }
    std::map<std::string, std::string> project_ids() {
        Database db = index();
        return testing::project_ids(db);
    }
    // Waits until the index agrees with `check`.
    bool index_becomes(const std::function<bool(const std::map<std::string, SessionRow>&)>& check) {
        const auto until = std::chrono::steady_clock::now() + kEventWait;
        while (std::chrono::steady_clock::now() < until) {
            if (check(indexed())) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    TempDir home{"scan-e2e"};
    TempDir library{"scan-e2e-lib"};
    LibraryBuilder lib{library / "Library"};
    std::unique_ptr<testing::TolvaneProcess> process;
};

TEST_F(ScanE2e, AddRootFillsTheIndexAndReportsTheScan) {
    const testing::SampleLibrary sample = testing::build_sample_library(lib.root());
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    const std::size_t first = add_library(at, events);

    // "scan-started", "scan-finished", "root-scanned" and "index-changed", in this order.
    std::vector<Event> after = events.since(first);
    std::vector<std::string> names;
    for (const auto& e : after) names.push_back(e.name);
    const auto started = std::find(names.begin(), names.end(), "scan-started");
    const auto finished = std::find(started, names.end(), "scan-finished");
    const auto scanned = std::find(finished, names.end(), "root-scanned");
    const auto changed = std::find(scanned, names.end(), "index-changed");
    ASSERT_NE(changed, names.end()) << fmt::format("{}", fmt::join(names, ", "));
    EXPECT_TRUE(after[static_cast<std::size_t>(started - names.begin())].data.is_null());

    const Json stats = after[static_cast<std::size_t>(finished - names.begin())].data;
    EXPECT_EQ(keys_of(stats), (std::vector<std::string>{"projects", "sessions", "pruned", "offline", "millis"}));
    EXPECT_EQ(stats["projects"], sample.projects);
    EXPECT_EQ(stats["sessions"], sample.sessions.size());
    EXPECT_EQ(stats["pruned"], 0);
    EXPECT_EQ(stats["offline"], false);
    EXPECT_TRUE(stats["millis"].is_number_unsigned());

    const Json report = after[static_cast<std::size_t>(scanned - names.begin())].data;
    EXPECT_EQ(keys_of(report), (std::vector<std::string>{"path", "kind", "loose"}));
    EXPECT_EQ(report["path"], lib.root().string());
    EXPECT_EQ(report["kind"], "library");
    EXPECT_TRUE(report["loose"].is_number_unsigned());

    const auto rows = indexed();
    const auto projects = project_ids();
    EXPECT_EQ(rows.size(), sample.sessions.size());
    EXPECT_EQ(projects.size(), sample.projects);
    EXPECT_EQ(projects.at((lib / "Client A/Album").string()), sample.album_id);
    for (const auto& [relative, expected] : sample.sessions) {
        SCOPED_TRACE(relative);
        auto row = rows.find((lib / relative).string());
        ASSERT_NE(row, rows.end());
        std::optional<std::string> id;
        if (expected.project_id) id = projects.at((lib / *expected.project_id).string());
        EXPECT_EQ(row->second.project_id, id);
        EXPECT_EQ(row->second.unit_folder, expected.unit_folder);
    }
    for (const auto& relative : sample.not_indexed) EXPECT_FALSE(rows.contains((lib / relative).string()));
    EXPECT_NE(projects.at((lib / "Client B/Single").string()), projects.at((lib / sample.copy_folder).string()));
}

TEST_F(ScanE2e, TheWatcherFollowsSavesRenamesAndDeletions) {
    lib.session("Loose/first.rpp");
    lib.session("Other/keep.rpp");
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    add_library(at, events);

    const fs::path song = lib / "Loose/new.rpp";
    const std::string renamed = (lib / "Loose/new_v002.rpp").string();
    // Each change shows in the index and is announced.
    auto step = [&](const std::function<void()>& change,
                    const std::function<bool(const std::map<std::string, SessionRow>&)>& done) {
        const std::size_t first = events.size();
        change();
        EXPECT_TRUE(index_becomes(done));
        EXPECT_TRUE(events.wait_for("index-changed", first));
    };
    step([&] { lib.session("Loose/new.rpp"); }, [&](const auto& rows) { return rows.contains(song.string()); });
    step([&] { std::ofstream(song, std::ios::app) << "  SAMPLERATE 96000\n"; },
         [&](const auto& rows) { return rows.at(song.string()).size == fs::file_size(song); });
    step([&] { fs::rename(song, renamed); },
         [&](const auto& rows) { return !rows.contains(song.string()) && rows.contains(renamed); });
    EXPECT_EQ(indexed().at(renamed).version, 2u);
    step([&] { fs::remove(renamed); }, [&](const auto& rows) { return !rows.contains(renamed); });
}

TEST_F(ScanE2e, ARootWhoseFolderIsEmptiedKeepsItsRows) {
    lib.session("A/one.rpp");
    lib.session("B/two.rpp");
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());
    add_library(at, events);
    const auto before = indexed();
    ASSERT_EQ(before.size(), 2u);

    for (const auto& entry : fs::directory_iterator(lib.root())) fs::remove_all(entry.path());
    std::this_thread::sleep_for(2s);  // past the watcher's batch window
    EXPECT_EQ(indexed(), before);

    const std::size_t first = events.size();
    ok(at, "rescan");
    auto finished = events.wait_for("scan-finished", first);
    ASSERT_TRUE(finished);
    EXPECT_EQ(events.since(*finished).front().data["pruned"], 0);
    EXPECT_EQ(indexed(), before);
}

TEST_F(ScanE2e, DiscoverReportsProgressAndCanBeCancelled) {
    // Three chosen folders; the first is large enough that the cancel sent on
    // its first progress report lands while it is still being walked.
    for (int i = 0; i < 30000; ++i) {
        lib.file(fmt::format("First/batch {:02}/f{:05}.{}", i / 500, i, i % 4 == 0 ? "rpp" : "wav"),
                 i % 4 == 0 ? "<REAPER_PROJECT\n>\n" : "");
    }
    lib.session("Second/s.rpp");
    lib.session("Third/t.rpp");
    const BrowserAddress at = start();
    EventStream events(at);
    ASSERT_TRUE(events.connected());

    const std::size_t first = events.size();
    const Json paths = {(lib / "First").string(), (lib / "Second").string(), (lib / "Third").string()};
    auto answer = std::async(std::launch::async, [&] { return call_ipc(at, "discover", {{"paths", paths}}); });
    const auto progress = events.wait_for("discover-progress", first);
    ASSERT_TRUE(progress) << process->stderr_text();
    ok(at, "cancel_scan");
    const HttpAnswer done = answer.get();
    ASSERT_EQ(done.status, 200) << done.body;
    ASSERT_TRUE(events.wait_for("index-changed", first));

    std::vector<Json> reports;
    for (const auto& e : events.since(first)) {
        if (e.name == "discover-progress") reports.push_back(e.data);
    }
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(keys_of(reports.front()), (std::vector<std::string>{"location", "visited", "sessions", "current", "done"}));
    EXPECT_EQ(reports.front()["location"], (lib / "First").string());
    EXPECT_EQ(reports.front()["done"], false);
    EXPECT_GT(reports.front()["visited"].get<std::uint64_t>(), 0u);

    // The walk stopped: the third folder was never walked, and the answer
    // counts what was found before the stop.
    std::uint64_t found = 0;
    for (const auto& report : reports) {
        if (!report["done"].get<bool>()) continue;
        EXPECT_EQ(report["visited"], 0);
        EXPECT_EQ(report["current"], "");
        EXPECT_NE(report["location"], (lib / "Third").string());
        found += report["sessions"].get<std::uint64_t>();
    }
    EXPECT_EQ(done.json(), found);
    EXPECT_LT(found, 7502u);

    // Every chosen folder became a root of kind "index".
    const Json roots = ok(at, "list_roots");
    ASSERT_EQ(roots.size(), 3u);
    for (const auto& root : roots) EXPECT_EQ(root["kind"], "index");
}

}  // namespace
}  // namespace tolvane
