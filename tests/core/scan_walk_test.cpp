#include "core/scan/root_walk.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <fstream>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/index/change_watch.h"
#include "base/json.h"
#include "core/index/deferred_indexes.h"
#include "core/index/session_search.h"
#include "core/index/settings.h"
#include "core/index/writer_turns.h"
#include "core/scan/project_marker.h"
#include "core/scan/scan_paths.h"
#include "platform/random.h"
#include "core/scan/reachability.h"
#include "tests/core/scan_test_support.h"
#include "tests/fixtures/unplugged_drive.h"

using namespace tolvane;
using namespace tolvane::testing;
namespace fs = std::filesystem;

namespace {

ScanStats walk(ScanFixture& f, const fs::path& root, std::int64_t stamp = 1000) {
    return index_root(f.db, root, stamp, walk_always_continues);
}

TEST(RootWalk, SampleLibraryFillsTheIndexAsTheRulesSay) {
    ScanFixture f;
    const SampleLibrary sample = build_sample_library(f.root());
    f.add_root(f.root());

    const ScanStats stats = walk(f, f.root());
    EXPECT_FALSE(stats.offline);
    EXPECT_EQ(stats.sessions, sample.sessions.size());
    EXPECT_EQ(stats.projects, sample.projects);
    EXPECT_EQ(stats.pruned, 0u);

    auto rows = f.sessions();
    auto projects = f.projects();
    EXPECT_EQ(rows.size(), sample.sessions.size());
    EXPECT_EQ(projects.size(), sample.projects);
    EXPECT_EQ(f.project_id_at(f.root() / "Client A/Album"), sample.album_id);
    EXPECT_EQ(f.project_id_at(f.root() / "Client A/Album/Stems/Inner"), sample.inner_id);

    for (const auto& [relative, expected] : sample.sessions) {
        SCOPED_TRACE(relative);
        auto row = rows.find(f.text(relative));
        ASSERT_NE(row, rows.end());
        std::optional<std::string> project_id;
        if (expected.project_id) project_id = f.project_id_at(f.root() / *expected.project_id);
        EXPECT_EQ(row->second.project_id, project_id);
        EXPECT_EQ(row->second.unit_folder, expected.unit_folder);
        EXPECT_EQ(row->second.dir, (f.root() / relative).parent_path().string());
        if (expected.bundle) {
            EXPECT_EQ(row->second.daw, "logic");
            EXPECT_EQ(row->second.size, 0u);
            EXPECT_GT(row->second.modified, 0);
        } else {
            EXPECT_GT(row->second.size, 0u);
        }
    }
    for (const auto& relative : sample.not_indexed) EXPECT_FALSE(rows.contains(f.text(relative))) << relative;

    const SessionRow& demo = rows.at(f.text("Loose/demo_v002.rpp"));
    EXPECT_EQ(demo.base_name, "demo");
    EXPECT_EQ(demo.version, 2u);
    EXPECT_EQ(demo.name, "demo_v002.rpp");
    EXPECT_EQ(rows.at(f.text("Loose/idea.als")).daw, "ableton");

    // The folder and its copy each own an id now, and the new one is on disk.
    const auto single = f.project_id_at(f.root() / "Client B/Single");
    const auto copy = f.project_id_at(f.root() / sample.copy_folder);
    ASSERT_TRUE(single && copy);
    EXPECT_NE(*single, *copy);
    EXPECT_EQ(read_project_meta(f.root() / "Client B/Single").id, *single);
    EXPECT_EQ(read_project_meta(f.root() / sample.copy_folder).id, *copy);
}

TEST(RootWalk, ALaterWalkPrunesWhatItDidNotSeeButKeepsTheRootsOwnProject) {
    ScanFixture f;
    f.lib.project("", sample_project_meta(uuid_v4_hyphenated(), "Root project"));
    f.lib.session("a.rpp");
    f.lib.session("Sub/b.rpp");
    f.add_root(f.root());
    ASSERT_EQ(walk(f, f.root(), 1000).sessions, 2u);

    fs::remove_all(f.root() / "Sub");
    const ScanStats again = walk(f, f.root(), 2000);
    EXPECT_EQ(again.pruned, 1u);
    EXPECT_EQ(f.sessions().size(), 1u);
    EXPECT_EQ(f.projects().size(), 1u);  // the root's own project is never pruned
    EXPECT_EQ(f.sessions().begin()->second.project_id, f.projects().begin()->second);
}

TEST(RootWalk, OfflineRootsChangeNothing) {
    ScanFixture f;
    f.lib.session("Keep/a.rpp");
    f.add_root(f.root());
    walk(f, f.root(), 1000);
    ASSERT_EQ(f.sessions().size(), 1u);

    // A root that is missing altogether.
    const ScanStats missing = walk(f, f.dir / "nowhere", 2000);
    EXPECT_TRUE(missing.offline);
    EXPECT_EQ(missing, (ScanStats{0, 0, 0, 0, true}));

    // An empty root folder whose sessions are indexed, where a drive is
    // configured but nothing is mounted: an unplugged drive.
    fs::remove_all(f.root() / "Keep");
    {
        ScopedUnpluggedDrive drive(f.root());
        const ScanStats emptied = walk(f, f.root(), 3000);
        EXPECT_TRUE(emptied.offline);
        EXPECT_EQ(f.sessions().size(), 1u);
    }

    // An empty folder without indexed sessions is simply empty.
    const fs::path fresh = f.dir / "fresh";
    fs::create_directories(fresh);
    EXPECT_FALSE(walk(f, fresh, 4000).offline);
}

TEST(RootWalk, AnEmptiedRootAnywhereElseIsPrunedLikeAnyOther) {
    // Deleting the last project of a library folder takes it out of the
    // index: only where drives are mounted does an empty folder mean that
    // the drive is gone.
    ScanFixture f;
    f.lib.session("Last/a.rpp");
    f.add_root(f.root());
    walk(f, f.root(), 1000);
    fs::remove_all(f.root() / "Last");
    const ScanStats emptied = walk(f, f.root(), 2000);
    EXPECT_FALSE(emptied.offline);
    EXPECT_EQ(emptied.pruned, 1u);
    EXPECT_TRUE(f.sessions().empty());
}

TEST(RootWalk, ARootWhosePathCannotBeWalkedIsOffline) {
    // Stored by an older build: a NUL cuts the path short for the system,
    // which would list the folder above it again and again.
    ScanFixture f;
    f.lib.session("In/a.rpp");
    const fs::path cut(f.root().string() + std::string(1, '\0') + "/x");
    const std::vector<fs::path> unwalkable = {cut, fs::path("relative/lib"), fs::path(f.root().string() + "/\xff\xfe")};
    for (const auto& root : unwalkable) {
        EXPECT_EQ(walk(f, root, 2000), (ScanStats{0, 0, 0, 0, true})) << root_path_for_message(root);
    }
    EXPECT_TRUE(f.sessions().empty());
}

TEST(RootWalk, RowsDoNotDependOnHowTheRootIsSpelled) {
    ScanFixture f;
    f.lib.session("In/a.rpp");
    for (const std::string& spelling :
         {f.root().string() + "/", f.root().string() + "/./In/..", f.root().string() + "//"}) {
        walk(f, spelling, 1000);
    }
    EXPECT_EQ(f.sessions().size(), 1u);
    EXPECT_TRUE(f.sessions().contains(f.text("In/a.rpp")));
}

TEST(RootWalk, EveryRowIsTheOneReindexingThatPathAloneWouldWrite) {
    // The walk learns a file's type from the folder's listing and asks the
    // disk once per session; re-indexing one path starts from the path
    // alone. Both must write the same row.
    ScanFixture f;
    const SampleLibrary sample = build_sample_library(f.root());
    const fs::path old = f.lib.session("Loose/before 1970.rpp");
    const timespec times[2] = {{-100, 0}, {-100, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, old.c_str(), times, 0), 0);
    f.add_root(f.root());
    walk(f, f.root());

    const auto rows = f.sessions();
    EXPECT_EQ(rows.at(old.string()).modified, 0);
    for (const auto& [path, row] : rows) {
        SCOPED_TRACE(path);
        const auto kind = fs::is_directory(path) ? daw_from_bundle(path) : daw_from_extension(path);
        ASSERT_TRUE(kind);
        const auto project = find_project_for_path(fs::path(path).parent_path());
        EXPECT_EQ(row, build_session_row(path, *kind, project ? &*project : nullptr));
    }
}

TEST(RootWalk, AFileRowBuiltFromItsFolderIsTheRowOfItsWholePath) {
    // The walk builds a file's row from its folder's and its own name;
    // the spelling must be the whole path's, at the top of the file system
    // and for names that are not valid UTF-8 alike.
    struct Case {
        const char* folder;
        const char* name;
    };
    const std::vector<Case> cases = {{"/", "top.rpp"},
                                     {"/music/Client", "Song v2.rpp"},
                                     {"/music/caf\xe9", "b\xff\xfe.rpp"},
                                     {"/music/\xe2\x82", "\xac.rpp"}};  // a character cut by the separator
    platform::FileFacts facts;
    facts.type = platform::EntryType::File;
    facts.size = 12;
    facts.modified_secs = 1'700'000'000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder(c.folder);
        EXPECT_EQ(build_session_row(session_folder(folder, nullptr), c.name, DawKind::Reaper, facts),
                  build_session_row(folder / c.name, DawKind::Reaper, nullptr, facts));
    }
}

TEST(RootWalk, AProjectMarkerCountsOnlyAsAFolderHoldingAProjectFile) {
    // Folders are judged by their listing first: only one that lists a
    // ".tolvane" is looked into, and then the marker rule decides.
    ScanFixture f;
    const ProjectMeta real = sample_project_meta(uuid_v4_hyphenated(), "Real");
    const ProjectMeta linked = sample_project_meta(uuid_v4_hyphenated(), "Linked");
    f.lib.project("Real", real);
    f.lib.project("Store/Linked marker", linked);  // under a dot-free name, reached through a link
    f.lib.folder("Linked");
    fs::rename(f.root() / "Store/Linked marker/.tolvane", f.root() / "Store/marker");
    fs::create_symlink("../Store/marker", f.root() / "Linked/.tolvane");
    f.lib.file("Marker file/.tolvane", "not a folder");
    f.lib.file("Json link/elsewhere.json", project_meta_pretty(sample_project_meta(uuid_v4_hyphenated(), "No")));
    f.lib.folder("Json link/.tolvane");
    fs::create_symlink("../elsewhere.json", f.root() / "Json link/.tolvane/project.json");
    for (const char* folder : {"Real", "Linked", "Marker file", "Json link"}) f.lib.session(fs::path(folder) / "a.rpp");
    f.add_root(f.root());

    const ScanStats stats = walk(f, f.root());
    EXPECT_EQ(stats.projects, 2u);
    EXPECT_EQ(f.project_id_at(f.root() / "Real"), real.id);
    EXPECT_EQ(f.project_id_at(f.root() / "Linked"), linked.id);
    const auto rows = f.sessions();
    EXPECT_EQ(rows.at(f.text("Real/a.rpp")).project_id, real.id);
    EXPECT_EQ(rows.at(f.text("Linked/a.rpp")).project_id, linked.id);
    EXPECT_EQ(rows.at(f.text("Marker file/a.rpp")).project_id, std::nullopt);
    EXPECT_EQ(rows.at(f.text("Json link/a.rpp")).project_id, std::nullopt);
}

TEST(RootWalk, ARootInsideAProjectGivesItsSessionsThatProject) {
    ScanFixture f;
    const std::string id = uuid_v4_hyphenated();
    f.lib.project("Album", sample_project_meta(id, "Album"));
    f.lib.session("Album/Sessions/01 Intro/a.rpp");
    f.add_root(f.root() / "Album/Sessions");
    walk(f, f.root() / "Album/Sessions");

    auto rows = f.sessions();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.begin()->second.project_id, id);
    EXPECT_EQ(rows.begin()->second.unit_folder, "01 Intro");
    EXPECT_TRUE(f.projects().empty());  // nothing is stored for the folder above the root
}

TEST(RootWalk, AnUnreadableProjectIsWalkedAsAPlainFolderAndLosesItsRow) {
    ScanFixture f;
    const std::string outer = uuid_v4_hyphenated();
    f.lib.project("Outer", sample_project_meta(outer, "Outer"));
    f.lib.project("Outer/Inner", sample_project_meta(uuid_v4_hyphenated(), "Inner"));
    f.lib.session("Outer/Inner/take.rpp");
    f.add_root(f.root());
    ASSERT_EQ(walk(f, f.root(), 1000).projects, 2u);

    std::ofstream(f.root() / "Outer/Inner/.tolvane/project.json", std::ios::trunc) << "{ broken";
    ::testing::internal::CaptureStderr();
    const ScanStats again = walk(f, f.root(), 2000);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(again.projects, 1u);
    EXPECT_EQ(again.sessions, 1u);
    EXPECT_EQ(again.pruned, 1u);  // the inner project's old row
    EXPECT_FALSE(f.project_id_at(f.root() / "Outer/Inner"));
    EXPECT_EQ(f.sessions().at(f.text("Outer/Inner/take.rpp")).project_id, outer);  // the next outer project
    const std::string expected = "tolvane: skipping unreadable project " + f.text("Outer/Inner") + ": parsing " +
                                 f.text("Outer/Inner/.tolvane/project.json") + ": ";
    EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Which folder keeps a project's id when two folders carry it.
class CopiedProject : public ::testing::Test {
protected:
    CopiedProject() {
        f.lib.project("A/Song", sample_project_meta(id, "Song"));
        f.lib.session("A/Song/Sessions/01 One/one.rpp");
        f.lib.session("A/other.rpp");  // so that A stays a non-empty, reachable root
        f.add_root(f.root() / "A");
        f.add_root(f.root() / "B");
        walk(f, f.root() / "A", 1000);
        f.lib.copy("A/Song", "B/Song");
    }
    std::string id_on_disk(const fs::path& relative) { return read_project_meta(f.root() / relative).id; }

    ScanFixture f;
    const std::string id = uuid_v4_hyphenated();
};

TEST_F(CopiedProject, ACopyBesideItsOriginalGetsAnIdOfItsOwn) {
    walk(f, f.root() / "B", 2000);
    EXPECT_EQ(f.project_id_at(f.root() / "A/Song"), id);
    const auto copy = f.project_id_at(f.root() / "B/Song");
    ASSERT_TRUE(copy);
    EXPECT_NE(*copy, id);
    EXPECT_EQ(id_on_disk("B/Song"), *copy);
    EXPECT_EQ(id_on_disk("A/Song"), id);
    EXPECT_EQ(f.sessions().at(f.text("B/Song/Sessions/01 One/one.rpp")).project_id, copy);
}

TEST_F(CopiedProject, AMovedProjectTakesItsRowAlong) {
    fs::remove_all(f.root() / "A/Song");
    walk(f, f.root() / "B", 2000);
    EXPECT_EQ(f.project_id_at(f.root() / "B/Song"), id);
    EXPECT_FALSE(f.project_id_at(f.root() / "A/Song"));
    EXPECT_EQ(id_on_disk("B/Song"), id);
}

TEST_F(CopiedProject, AnOriginalNowHoldingAnotherProjectCountsAsMoved) {
    f.lib.project("A/Song", sample_project_meta(uuid_v4_hyphenated(), "Other"));
    walk(f, f.root() / "B", 2000);
    EXPECT_EQ(f.project_id_at(f.root() / "B/Song"), id);
}

TEST_F(CopiedProject, AnUnreadableOriginalIsNotTakenForMoved) {
    std::ofstream(f.root() / "A/Song/.tolvane/project.json", std::ios::trunc) << "{ broken";
    walk(f, f.root() / "B", 2000);
    const auto copy = f.project_id_at(f.root() / "B/Song");
    ASSERT_TRUE(copy);
    EXPECT_NE(*copy, id);
    EXPECT_EQ(id_on_disk("B/Song"), *copy);
}

TEST_F(CopiedProject, AnOriginalOnAnOfflineRootKeepsItsId) {
    fs::rename(f.root() / "A", f.dir / "unplugged");
    walk(f, f.root() / "B", 2000);
    const auto copy = f.project_id_at(f.root() / "B/Song");
    ASSERT_TRUE(copy);
    EXPECT_NE(*copy, id);
    EXPECT_EQ(f.project_id_at(f.root() / "A/Song"), id);  // its row stays where it was

    // Back online, the original is walked and keeps the id it always had.
    fs::rename(f.dir / "unplugged", f.root() / "A");
    walk(f, f.root() / "A", 3000);
    EXPECT_EQ(f.project_id_at(f.root() / "A/Song"), id);
    EXPECT_EQ(id_on_disk("A/Song"), id);
}

// Nothing, not even root, can add a file to a folder marked immutable, until
// the mark is taken off again.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY)) {
        set(true);
    }
    ~ImmutableFolder() {
        set(false);
        if (fd_ >= 0) ::close(fd_);
    }
    ImmutableFolder(const ImmutableFolder&) = delete;
    ImmutableFolder& operator=(const ImmutableFolder&) = delete;
    bool held() const { return held_; }

private:
    void set(bool on) {
        int flags = 0;
        if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        held_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0 && on;
    }
    int fd_;
    bool held_ = false;
};

TEST_F(CopiedProject, ACopyThatCannotBeGivenAnIdOfItsOwnIsNotWalkedButWhatFollowsIs) {
    f.lib.session("B/Song/Sessions/02 Two/Deeper/two.rpp");
    f.lib.session("B/Song/song.rpp");
    f.lib.session("B/Zed/after.rpp");  // after the copy in the walk's order
    f.lib.session("B/Alpha/before.rpp");
    const ImmutableFolder frozen(f.root() / "B/Song/.tolvane");
    if (!frozen.held()) GTEST_SKIP() << "this file system cannot mark a folder immutable";
    ScopedDiagnosticsCapture diagnostics;

    const ScanStats stats = walk(f, f.root() / "B", 2000);
    const auto rows = f.sessions();
    EXPECT_TRUE(rows.contains(f.text("B/Alpha/before.rpp")));
    EXPECT_TRUE(rows.contains(f.text("B/Zed/after.rpp")));
    EXPECT_FALSE(rows.contains(f.text("B/Song/song.rpp")));
    EXPECT_FALSE(rows.contains(f.text("B/Song/Sessions/02 Two/Deeper/two.rpp")));
    EXPECT_EQ(stats.sessions, 2u);
    EXPECT_FALSE(f.project_id_at(f.root() / "B/Song"));
    EXPECT_EQ(f.project_id_at(f.root() / "A/Song"), id);
    EXPECT_EQ(id_on_disk("B/Song"), id);
    EXPECT_TRUE(diagnostics.contains(f.text("B/Song") + " is a copy of " + f.text("A/Song") +
                                     " and can't be given its own id"));
}

TEST(RootWalk, ProgressAtFourHundredEntriesThenSpacedInTimeAndAStopPrunesNothing) {
    ScanFixture f;
    for (int i = 0; i < 900; ++i) f.lib.file("Many/f" + std::to_string(i) + ".wav");
    for (int i = 0; i < 100; ++i) f.lib.session("Many/s" + std::to_string(i) + ".rpp");
    f.lib.session("Old/a.rpp");
    f.add_root(f.root());
    walk(f, f.root(), 1000);
    fs::remove_all(f.root() / "Old");

    struct Call {
        std::uint64_t visited;
        fs::path folder;
    };
    std::vector<Call> calls;
    auto stop_at_first = [&](std::uint64_t visited, std::uint32_t, const fs::path& folder) {
        calls.push_back({visited, folder});
        return false;
    };
    const ScanStats stopped = index_root(f.db, f.root(), 2000, stop_at_first);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].visited, 400u);
    EXPECT_EQ(calls[0].folder, f.root() / "Many");
    EXPECT_EQ(calls[1].folder, f.root());
    EXPECT_EQ(stopped.pruned, 0u);
    EXPECT_TRUE(f.sessions().contains(f.text("Old/a.rpp")));

    calls.clear();
    auto keep_going = [&](std::uint64_t visited, std::uint32_t, const fs::path& folder) {
        calls.push_back({visited, folder});
        return true;
    };
    const ScanStats complete = index_root(f.db, f.root(), 3000, keep_going, std::chrono::milliseconds(0));
    EXPECT_EQ(complete.pruned, 1u);
    ASSERT_EQ(calls.size(), 3u);  // 400, 800, and the closing call
    EXPECT_EQ(calls[1].visited, 800u);
    EXPECT_EQ(calls[2].folder, f.root());
    EXPECT_GT(calls[2].visited, 900u);

    // Reports after the first wait for their interval; each finds what was
    // walked before it committed.
    calls.clear();
    auto sees_what_was_stored = [&](std::uint64_t visited, std::uint32_t sessions, const fs::path& folder) {
        calls.push_back({visited, folder});
        Database other = open_index_db(f.index_path);
        auto rows = other.prepare("SELECT COUNT(*) FROM sessions WHERE seen = 3500");
        EXPECT_TRUE(rows.step());
        EXPECT_EQ(rows.column_int64(0), sessions) << visited;
        return true;
    };
    index_root(f.db, f.root(), 3500, sees_what_was_stored, std::chrono::hours(1));
    ASSERT_EQ(calls.size(), 2u);  // 400 and the closing call
    EXPECT_EQ(calls[0].visited, 400u);

    // The closing call names the root as the caller wrote it.
    calls.clear();
    const fs::path with_separator = f.root().string() + "/";
    index_root(f.db, with_separator, 4000, keep_going);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().folder.native(), with_separator.native());
}

// The indexes ordered by time are built after a first walk rather than
// kept up row by row; meanwhile searches answer from the table.
// The folders are read ahead of the rows on a thread of their own; a walk
// that ends early, while that reader waits with many folders read, ends at
// once and can be walked again.
TEST(RootWalk, AWalkEndedEarlyWhileFarBehindItsReaderEndsAndCanBeWalkedAgain) {
    ScanFixture f;
    constexpr int kFolders = 700;
    for (int i = 0; i < kFolders; ++i) f.lib.session("Songs/Song " + std::to_string(i) + "/take.rpp");
    f.add_root(f.root());

    struct Case {
        const char* how;
        bool throws;
    };
    for (const Case c : {Case{"stopped", false}, Case{"failed", true}}) {
        SCOPED_TRACE(c.how);
        auto end_at_first_report = [&](std::uint64_t, std::uint32_t, const fs::path&) -> bool {
            if (c.throws) throw Error("the caller gave up");
            return false;
        };
        if (c.throws) {
            EXPECT_THROW(index_root(f.db, f.root(), 1000, end_at_first_report), Error);
        } else {
            EXPECT_LT(index_root(f.db, f.root(), 1000, end_at_first_report).sessions, kFolders);
        }
    }
    const ScanStats complete = walk(f, f.root(), 2000);
    EXPECT_EQ(complete.sessions, static_cast<std::uint32_t>(kFolders));
    EXPECT_EQ(f.sessions().size(), static_cast<std::size_t>(kFolders));
}

TEST(RootWalk, AFirstWalkBuildsTheTimeOrderedIndexesAfterwardsAndSearchesAnswerMeanwhile) {
    ScanFixture f;
    for (int i = 0; i < 420; ++i) f.lib.session("Many/s" + std::to_string(i) + ".rpp");
    f.lib.session("Later/z.rpp");
    f.add_root(f.root());
    auto definitions = [&] {
        std::map<std::string, std::string> out;
        auto stmt = f.db.prepare("SELECT name, sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL");
        while (stmt.step()) out.emplace(stmt.column_text(0), stmt.column_text(1));
        return out;
    };
    const auto before = definitions();
    Database reader = open_index_db(f.index_path);  // opened before: it builds nothing

    struct Case {
        std::int64_t stamp;
        bool stop;
        bool index_meanwhile;
    };
    for (const Case c : {Case{1000, true, false}, Case{2000, false, true}}) {
        SCOPED_TRACE(c.stamp);
        int reports = 0;
        IndexChangeWatches watch;
        SessionSearchCache search_cache(watch);
        auto search_meanwhile = [&](std::uint64_t, std::uint32_t sessions, const fs::path&) {
            if (reports++ > 0) return true;
            EXPECT_EQ(index_exists(reader, "sessions_search"), c.index_meanwhile);
            const auto found = query_sessions(reader, "", std::nullopt, 1000);
            auto count = reader.prepare("SELECT COUNT(*) FROM sessions");
            EXPECT_TRUE(count.step());
            EXPECT_EQ(found.size(), static_cast<std::size_t>(count.column_int64(0)));
            EXPECT_GE(found.size(), sessions);
            EXPECT_TRUE(std::is_sorted(found.begin(), found.end(),
                                       [](const auto& a, const auto& b) { return a.modified > b.modified; }));
            // The in-memory search reads the same rows without the index.
            const auto pictured = search_sessions_in_memory(search_cache, reader, "", std::nullopt, 1000);
            std::vector<std::string> pictured_paths, found_paths;
            for (const auto& row : pictured) pictured_paths.push_back(row.path);
            for (const auto& row : found) found_paths.push_back(row.path);
            EXPECT_EQ(pictured_paths, found_paths);
            return !c.stop;
        };
        index_root(f.db, f.root(), c.stamp, search_meanwhile);
        EXPECT_GE(reports, 1);
        EXPECT_EQ(definitions(), before);
    }
    EXPECT_EQ(query_sessions(reader, "z.rpp", std::nullopt, 10).size(), 1u);
}

// A setting saved while a long walk goes on gets its turn when the walk
// commits a batch, before the walk's next one. It used to sleep through the
// moment between two batches again and again until its busy timeout ran out
// ("database is locked").
TEST(RootWalk, AnotherWriterGetsItsTurnBetweenTheBatchesOfALongWalk) {
    ScanFixture f;
    constexpr int kSessions = 12'000;
    for (int i = 0; i < kSessions; ++i) {
        f.lib.session("Songs/Song " + std::to_string(i / 100) + "/take " + std::to_string(i % 100) + ".rpp");
    }
    f.add_root(f.root());
    // Many times the time between two commits of the walk below (one every
    // 400 entries), and a fraction of the whole walk.
    std::optional<Database> other;
    {
        const ScopedIndexBusyTimeout writer_wait(std::chrono::milliseconds(500));
        other.emplace(open_index_db(f.index_path));
    }
    // Tells when the walk holds the index for a batch: it does not wait.
    std::optional<Database> probe;
    {
        const ScopedIndexBusyTimeout no_wait(std::chrono::milliseconds(0));
        probe.emplace(open_index_db(f.index_path));
    }

    // At each report of the walk, one setting saved on a thread of its own
    // once the walk holds the index again.
    std::mutex mutex;
    std::condition_variable asked;
    int writes_asked = 0;
    std::atomic<bool> walking = true;
    std::atomic<int> landed_while_walking = 0;
    std::optional<std::string> failure;
    std::thread writer([&] {
        for (int done = 0;; ++done) {
            {
                std::unique_lock lock(mutex);
                asked.wait(lock, [&] { return writes_asked > done || !walking; });
                if (writes_asked <= done) return;
            }
            bool held = false;
            while (!held && walking) {
                try {
                    const Transaction would_write(*probe);
                } catch (const Error&) {
                    held = true;
                }
            }
            if (!held) return;
            try {
                put_setting(*other, "turn", std::to_string(done));
            } catch (const Error& e) {
                const std::lock_guard lock(mutex);
                failure = e.text();
                return;
            }
            if (walking) ++landed_while_walking;
        }
    });
    auto ask_for_a_write = [&](std::uint64_t, std::uint32_t, const fs::path&) {
        const std::lock_guard lock(mutex);
        ++writes_asked;
        asked.notify_all();
        return true;
    };
    const ScanStats stats = index_root(f.db, f.root(), 1000, ask_for_a_write, std::chrono::milliseconds(0));
    {
        const std::lock_guard lock(mutex);
        walking = false;
        asked.notify_all();
    }
    writer.join();
    EXPECT_EQ(failure, std::nullopt);
    // One write per commit or so; a lucky one may slip in without a turn.
    EXPECT_GE(landed_while_walking, 3);
    EXPECT_EQ(stats.sessions, static_cast<std::uint32_t>(kSessions));
}

struct SkipCase {
    const char* folder;     // relative to the library
    const char* root;       // the root it lies in
    const char* root_kind;  // "library" or "index"
    const char* project;    // a project folder to make first, or ""
    bool skipped;
};

TEST(SkipFolder, StoreFoldersAreWalkedOnlyNearALibraryRootOrWithAProjectInside) {
    const SkipCase cases[] = {
        {"Lib/Samples", "Lib", "library", "", false},
        {"Lib/Client/Album/Samples", "Lib", "library", "", true},
        {"Lib/Client/Album/Samples", "Lib", "library", "Lib/Client/Album/Samples/Kit", false},
        {"Lib/Client/Album/Samples", "Lib", "library", "Lib/Client/Album/Samples", false},
        {"Idx/Samples", "Idx", "index", "", true},
        {"Idx/Samples", "Idx", "index", "Idx/Samples/Kit", false},
        {"Lib/Proj/Media", "Lib", "library", "Lib/Proj", true},
        {"Lib/Proj/Media", "Lib", "library", "Lib/Proj/Media/Inner", false},
        {"Lib/Client/Album/Mixes", "Lib", "library", "", false},
        {"Lib/.git", "Lib", "library", "", true},
        {"Lib/Logic.app", "Lib", "library", "", true},
        {"Lib/Tolvane Backups", "Lib", "library", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ScanFixture f;
        f.lib.folder(c.folder);
        if (*c.project) f.lib.project(fs::path(c.project).lexically_relative(""), sample_project_meta("x", "P"));
        std::vector<fs::path> library_roots;
        if (std::string_view(c.root_kind) == "library") library_roots.push_back(f.root() / c.root);
        EXPECT_EQ(skip_folder(f.root() / c.folder, library_roots), c.skipped);
    }
}

TEST(HiddenUnderRoot, OnlyDotFoldersBetweenTheDeepestRootAndThePathCount) {
    const std::vector<fs::path> roots = {"/m/lib", "/m/lib/.inbox"};
    EXPECT_FALSE(is_hidden_under_root("/m/lib/.x", roots));  // its own name is not looked at
    EXPECT_TRUE(is_hidden_under_root("/m/lib/P/.tolvane/project.json", roots));
    EXPECT_FALSE(is_hidden_under_root("/m/lib/.inbox/new.rpp", roots));  // the deeper root holds it
    EXPECT_TRUE(is_hidden_under_root("/m/.other/a.rpp", roots));         // no root: the whole path counts
    EXPECT_FALSE(is_hidden_under_root("/m/lib/a/b.rpp", roots));
}

}  // namespace
