// The media check of REAPER sessions, over an index and files on disk, and
// the media cache it reads through.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <string>
#include <vector>

#include "core/media/media_cache.h"
#include "core/media/media_report.h"
#include "core/scan/scan_paths.h"
#include "tests/core/organize_test_support.h"
#include "tests/fixtures/failure_text.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::quoted_media;

// The file clock's epoch is up to the standard library, so Unix seconds go through from_sys before
// they are written. Setting the time by hand lets a test keep a stamp equal or move it by one
// second, whatever the speed of the machine.
void set_modified(const fs::path& file, std::int64_t secs) {
    fs::last_write_time(
        file, fs::file_time_type::clock::from_sys(std::chrono::system_clock::time_point(std::chrono::seconds(secs))));
}

// Compares only the last component of the resolved path, and the first match wins, so a session
// under test should not hold two files of one name. The pointer leads into the report's own list
// and is good only while that report lives; a name that isn't listed gives null.
const MediaFile* file_named(const MediaReport& report, std::string_view name) {
    for (const auto& f : report.files) {
        if (fs::path(f.resolved).filename() == name) return &f;
    }
    return nullptr;
}

class MediaReportTest : public ::testing::Test {
protected:
    testing::OrganizeLibrary lib{"media-report"};

    // Reads versions, media users and roots from the index, so lib.scan() has to come after the
    // files are written and before this call. With all_versions false the report covers just the
    // given session, but the media users still come from the whole library.
    MediaReport report(const fs::path& session, bool all_versions = true) {
        const auto sessions = all_versions ? session_versions(lib.db, session) : std::vector<fs::path>{session};
        return build_media_report(sessions, all_session_media(lib.media_cache, lib.db), root_folders(lib.db));
    }
};

// Ten references in two versions come to eight files, since v2 names in.wav and loop.wav again.
// Six lie outside the project folder (out, loop, kick, hat, far, take); in.wav is inside, and
// gone.wav counts as missing and not as outside.
TEST_F(MediaReportTest, CountsFilesInsideOutsideSharedProtectedAndMissing) {
    lib.file("Index/Song/Audio/in.wav", "abc");
    const auto out = lib.file("Index/Elsewhere/out.wav", "12345");
    const auto loop = lib.file("Index/Shared/loop.wav", "1234567");
    const auto kick = lib.file("Index/Packs/Drum Kits/kick.wav", "k");
    const auto hat = lib.file("Index/My Samples/hat.wav", "hh");
    const auto far = lib.dir.write_file("elsewhere/far.wav", "far");
    const auto take = lib.file("Index/Unknown/take.wav", "tt");
    // A Pro Tools session's media can't be listed, so its folder counts as unknown. The take.wav
    // beside it may be in use there, which is why it must not be movable.
    lib.file("Index/Unknown/Tracking.ptx", "pt");
    const auto other = lib.reaper("Index/Other/other.rpp", {quoted_media(loop.string())});
    const auto v1 = lib.reaper("Index/Song/Song_v1.rpp",
                               {quoted_media("Audio/in.wav"), quoted_media("Audio/gone.wav"),
                                quoted_media(out.string()), quoted_media(loop.string()), quoted_media(kick.string()),
                                quoted_media(hat.string()), quoted_media(far.string()), quoted_media(take.string())});
    // The detour through "./Audio/../Audio" normalises to the path v1 uses, so it must not add a
    // ninth file.
    const auto v2 =
        lib.reaper("Index/Song/Song_v2.rpp", {quoted_media("./Audio/../Audio/in.wav"), quoted_media(loop.string())});
    set_modified(v1, 1'700'000'000);
    set_modified(v2, 1'700'000'100);
    lib.scan();

    const MediaReport r = report(v1);
    EXPECT_EQ(r.sessions, (std::vector<std::string>{v1.string(), v2.string()}));
    EXPECT_EQ(r.project_dir, v1.parent_path().string());
    EXPECT_EQ(r.media_dir, "Media");
    EXPECT_EQ(r.files.size(), 8u);
    EXPECT_EQ(r.outside, 6u);
    // In order: out 5, loop 7, kick 1, hat 2, far 3 and take 2, together 20 bytes. The loop is
    // added once although both versions use it.
    EXPECT_EQ(r.outside_bytes, 5u + 7u + 1u + 2u + 3u + 2u);
    EXPECT_EQ(r.missing, 1u);
    // Shared means used by a session that isn't part of this report. Both versions use in.wav and
    // it isn't shared; loop.wav is, because other.rpp uses it too.
    EXPECT_EQ(r.shared, 1u);
    EXPECT_EQ(r.protected_files, 4u);

    const MediaFile* in = file_named(r, "in.wav");
    ASSERT_NE(in, nullptr);
    // The spelling kept is the one in v1, not the longer one v2 has for the same file.
    EXPECT_EQ(in->written, "Audio/in.wav");
    EXPECT_TRUE(in->inside);
    EXPECT_EQ(in->size, 3u);
    const MediaFile* gone = file_named(r, "gone.wav");
    EXPECT_FALSE(gone->exists);
    EXPECT_EQ(gone->size, 0u);
    EXPECT_EQ(file_named(r, "loop.wav")->shared_with, (std::vector<std::string>{other.string()}));
    EXPECT_TRUE(file_named(r, "out.wav")->movable);
    // Each is held back for its own reason: kick lies under "Drum Kits", hat under "My Samples",
    // far outside both roots, and take in a folder with a session that can't be read. These are
    // the four that protected_files counts.
    for (const auto* name : {"kick.wav", "hat.wav", "far.wav", "take.wav"}) {
        EXPECT_FALSE(file_named(r, name)->movable) << name;
    }

    // Files are listed by their key; every field is there, in order.
    EXPECT_TRUE(std::is_sorted(r.files.begin(), r.files.end(), [](const auto& a, const auto& b) {
        // Paths compare component by component, which differs from comparing strings: as strings
        // "A b/x" comes before "A/x", because a space sorts below the slash, while as paths "A"
        // comes before "A b".
        return fs::path(a.resolved) < fs::path(b.resolved);
    }));
    // The keys are checked in the order they come out, so reordering the fields of the conversion
    // fails here as surely as renaming one. The names are not those of the struct throughout:
    // protected_files is written as "protected".
    const Json json = r;
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"sessions", "projectDir", "mediaDir", "files", "outside", "outsideBytes",
                                              "missing", "shared", "protected"}));
    EXPECT_EQ(json["files"][0].size(), 7u);
    EXPECT_EQ(report(v1, false).sessions, (std::vector<std::string>{v1.string()}));
}

// A root test is made on the normalised path: ".." steps that lead out of
// every root never make a file movable, and ones that stay inside keep
// judging the folders the file really lies in.
TEST_F(MediaReportTest, DotDotStepsAreFollowedBeforeAFileIsJudgedMovable) {
    const auto shared = lib.file("Elsewhere/shared.wav", "shared");
    lib.file("Index/Takes/mine.wav", "mine");
    lib.file("Index/Kontakt/kit.wav", "kit");
    const fs::path index = lib.index_root;
    // Index and Library lie side by side on the disk, and Elsewhere is in neither. The second and
    // third spellings start with the index root's own text, and the third even passes through
    // Library, so a prefix test on the unnormalised path would accept them. The last two differ
    // only in where they end: passing through Kontakt does no harm, ending in it does.
    struct Case {
        std::string written;
        std::string name;
        bool movable;
    } cases[] = {
        {"../../Elsewhere/shared.wav", "shared.wav", false},
        {(index / "../Elsewhere/shared.wav").string(), "shared.wav", false},
        {(index / "Takes/../../Library/../Elsewhere/shared.wav").string(), "shared.wav", false},
        {"../Kontakt/../Takes/mine.wav", "mine.wav", true},
        {"../Takes/../Kontakt/kit.wav", "kit.wav", false},
    };
    // A new folder for each case keeps its session apart from the earlier ones and puts it one
    // level below the index root, the depth from which the relative spellings count their ".."
    // steps.
    int n = 0;
    for (const auto& c : cases) {
        const auto song =
            lib.reaper(fs::path("Index") / ("Song" + std::to_string(++n)) / "Song.rpp", {quoted_media(c.written)});
        lib.scan();
        const MediaReport r = report(song, false);
        const MediaFile* file = file_named(r, c.name);
        ASSERT_NE(file, nullptr) << c.written;
        // Shows that the path led to the real file, so a false movable below can't come from a
        // reference that found nothing.
        EXPECT_TRUE(file->exists) << c.written;
        EXPECT_EQ(file->movable, c.movable) << c.written;
    }
    EXPECT_EQ(testing::TempDir::read_file(shared), "shared");
}

// One written text, "Audio/a.wav", stands for two files here: the one beside Song/Song.rpp exists,
// the one below Song/Old doesn't. Merging references by their text would give one file and hide
// the missing one.
TEST_F(MediaReportTest, RelativeReferencesResolveAgainstTheirOwnSessionsFolder) {
    const auto song = lib.reaper("Index/Song/Song.rpp", {quoted_media("Audio/a.wav")});
    lib.reaper("Index/Song/Old/Song.rpp", {quoted_media("Audio/a.wav")});
    lib.file("Index/Song/Audio/a.wav", "a");
    lib.scan();
    // The two sessions lie in different folders and so are not versions of each other; the list is
    // passed by hand, with no media users and no roots, as resolving needs neither.
    const auto r = build_media_report({song, lib.index_root / "Song/Old/Song.rpp"}, SessionMediaIndex{}, {});
    ASSERT_EQ(r.files.size(), 2u);
    EXPECT_EQ(r.missing, 1u);
    // "Audio" sorts before "Old", so the file of the older folder comes second.
    EXPECT_EQ(r.files[1].resolved, (lib.index_root / "Song/Old/Audio/a.wav").string());
}

// The lines go between the project header and its closing bracket. The name becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores, as GoogleTest
// asks.
struct RecordPathCase {
    const char* name;
    std::string lines;
    const char* media_dir;
};

class RecordPath : public ::testing::TestWithParam<RecordPathCase> {};

// An absolute folder is passed over and the next line is tried, so "/abs/x" followed by "Takes 2"
// gives "Takes 2", without its quotes. A path with a drive letter counts as absolute on this
// platform too. When no usable folder is left, the answer is "Media".
TEST_P(RecordPath, NamesTheMediaFolder) {
    testing::TempDir dir("record-path");
    const auto session = dir.write_file("s.rpp", "<REAPER_PROJECT\n" + GetParam().lines + ">\n");
    EXPECT_EQ(build_media_report({session}, {}, {}).media_dir, GetParam().media_dir);
}

INSTANTIATE_TEST_SUITE_P(Lines, RecordPath,
                         ::testing::Values(RecordPathCase{"none", "", "Media"},
                                           RecordPathCase{"relative", "  RECORD_PATH Recordings \"\"\n", "Recordings"},
                                           RecordPathCase{"absolute_then_relative",
                                                          "RECORD_PATH /abs/x \"\"\nRECORD_PATH \"Takes 2\" \"\"\n",
                                                          "Takes 2"},
                                           RecordPathCase{"empty", "RECORD_PATH \"\" \"\"\n", "Media"},
                                           RecordPathCase{"windows_absolute", "RECORD_PATH C:\\Audio \"\"\n", "Media"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(MediaReportErrors, SayWhatCannotBeRead) {
    testing::TempDir dir("media-report-errors");
    EXPECT_EQ(testing::failure_text([] { build_media_report({}, {}, {}); }), "No session given");
    const auto gone = dir / "gone.rpp";
    EXPECT_EQ(testing::failure_text([&] { build_media_report({gone}, {}, {}); }),
              "reading " + gone.string() + ": No such file or directory (os error 2)");
    // The byte e9 opens a three-byte sequence in UTF-8, and the dot after it can't continue one,
    // so the text is invalid. The dot also ends the hex escape in the literal.
    const auto latin1 = dir.write_file("latin.rpp", "FILE caf\xe9.wav\n");
    EXPECT_EQ(testing::failure_text([&] { build_media_report({latin1}, {}, {}); }),
              "reading " + latin1.string() + ": stream did not contain valid UTF-8");
}

// The extension is compared without regard to case, so ".RPP" passes. A path with no extension is
// refused as well, not taken for a REAPER session.
TEST(MediaReportErrors, OnlyReaperSessionsAreChecked) {
    EXPECT_NO_THROW(require_reaper_session("/x/Song.RPP"));
    EXPECT_EQ(testing::failure_text([] { require_reaper_session("/x/Song.als"); }),
              "Gathering media works for REAPER sessions. For Ableton Live, use File \u203a Collect All and Save.");
    EXPECT_ANY_THROW(require_reaper_session("/x/Song"));
}

// The match is not by substring: "samplesx" and "mysamples" contain "samples" and stay free, while
// "my samples" and even " samples" are protected, so the space before the word counts. Loosening
// this would pin ordinary recording folders in place.
TEST(ProtectedComponents, SampleLibrariesPluginsAndProgramsStayPut) {
    for (const auto* word : {"vst", "kits", "drum kits", "one shots", "sample packs", "impulse responses",
                             "native instruments", "my samples", "studio library", " samples"}) {
        EXPECT_TRUE(is_protected_component(word)) << word;
    }
    for (const auto* word : {"audio", "sample", "samplesx", "librarian", "takes", "mysamples"}) {
        EXPECT_FALSE(is_protected_component(word)) << word;
    }
}

// Three near misses must stay out: Other.rpp has another base, Song_v3.als belongs to another DAW,
// and Song_v4.rpp lies in another folder. "Song" and "song" count as one base.
TEST_F(MediaReportTest, VersionsAreTheReaperSessionsOfTheSameBaseBesideIt) {
    const auto v2 = lib.reaper("Index/Song/Song_v2.rpp");
    const auto v1 = lib.reaper("Index/Song/song_V1.rpp");
    lib.reaper("Index/Song/Other.rpp");
    lib.file("Index/Song/Song_v3.als", "x");
    lib.reaper("Index/Elsewhere/Song_v4.rpp");
    set_modified(v1, 1'700'000'000);
    set_modified(v2, 1'700'000'100);
    lib.scan();
    // Plain string order would put "Song_v2.rpp" first, since a capital S sorts below a small one,
    // yet v1 has to lead.
    EXPECT_EQ(session_versions(lib.db, v1), (std::vector<fs::path>{v1, v2}));
    // A session the index doesn't hold comes back by itself and not as an empty list, so a report
    // can still be asked for it.
    EXPECT_EQ(session_versions(lib.db, lib.index_root / "Song/Unindexed_v9.rpp"),
              (std::vector<fs::path>{lib.index_root / "Song/Unindexed_v9.rpp"}));
}

class MediaCacheTest : public ::testing::Test {
protected:
    testing::TempDir dir{"media-cache"};
    // Carried from one collect_session_media call to the next within a test; each call both reads
    // from it and brings it up to date.
    MediaCacheEntries cache;
};

TEST_F(MediaCacheTest, ReadsASessionAgainOnlyWhenItsStampOrSizeChanged) {
    const auto session = dir.write_file("Song/Song.rpp", "FILE a.wav\n");
    set_modified(session, 1'700'000'000);
    auto index = collect_session_media(cache, {session});
    ASSERT_NE(index.users_of((dir / "Song/a.wav").string()), nullptr);
    EXPECT_EQ(*index.users_of((dir / "Song/a.wav").string()), (std::vector<std::string>{session.string()}));

    // Same size and time: the cache answers, the file is not read.
    dir.write_file("Song/Song.rpp", "FILE b.wav\n");
    // Both texts are eleven bytes long, and writing the file again moved its time, so the time is
    // put back to leave stamp and size as the cache knows them.
    set_modified(session, 1'700'000'000);
    index = collect_session_media(cache, {session});
    EXPECT_NE(index.users_of((dir / "Song/a.wav").string()), nullptr);

    set_modified(session, 1'700'000'001);
    index = collect_session_media(cache, {session});
    EXPECT_EQ(index.users_of((dir / "Song/a.wav").string()), nullptr);
    EXPECT_NE(index.users_of((dir / "Song/b.wav").string()), nullptr);
}

// Naming a file twice, or listing a session twice, still gives one user. A session that is there
// but can't be read marks its folder, while one that is gone marks nothing, so D is not among the
// unknown folders.
TEST_F(MediaCacheTest, UnreadableSessionsMarkTheirFolderAndGoneOnesLeaveNoTrace) {
    const auto good = dir.write_file("A/a.rpp", "FILE x.wav\nFILE x.wav\nFILE ../B/y.wav\n");
    const auto latin1 = dir.write_file("B/b.rpp", "FILE caf\xe9.wav\n");
    const auto pro_tools = dir.write_file("C/c.ptx", "pt");
    const auto gone = dir / "D/d.rpp";
    const auto index = collect_session_media(cache, {good, latin1, pro_tools, gone, good});
    EXPECT_EQ(index.unknown_folders, (std::vector<std::string>{(dir / "B").string(), (dir / "C").string()}));
    EXPECT_EQ(*index.users_of((dir / "A/x.wav").string()), (std::vector<std::string>{good.string()}));
    EXPECT_EQ(*index.users_of((dir / "B/y.wav").string()), (std::vector<std::string>{good.string()}));
    EXPECT_TRUE(index.under_unknown_folder((dir / "B/y.wav").string()));
    // The comparison ends at a folder boundary: "Bx" begins with "B" but isn't below it.
    EXPECT_FALSE(index.under_unknown_folder((dir / "Bx/y.wav").string()));
    // The good session and the two unreadable ones have entries; the one that is gone has none.
    EXPECT_EQ(cache.size(), 3u);

    // A run drops the entries of sessions missing from its list, so three become one and then
    // none.
    collect_session_media(cache, {good});
    EXPECT_EQ(cache.size(), 1u);
    collect_session_media(cache, {});
    EXPECT_TRUE(cache.empty());
}

TEST_F(MediaCacheTest, RunsGoSideBySideWhileOneWaitsOnASlowSession) {
    // How long a run may take when nothing holds it up.
    constexpr auto kRunWait = std::chrono::seconds(20);
    const auto slow = dir.write_file("Slow/slow.rpp", "FILE a.wav\n");
    const auto quick = dir.write_file("Quick/quick.rpp", "FILE b.wav\n");
    std::promise<void> reading_slow;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    // The promise may be set only once, which holds because the slow session is read a single time
    // in this test.
    MediaCache media([&](const fs::path& session) {
        if (session == slow) {
            reading_slow.set_value();
            released.wait();
        }
        return read_session_media(session);
    });

    auto held = std::async(std::launch::async, [&] { return media.collect({slow, quick}); });
    // Waits until the first run is inside its read, so the second one surely starts while the
    // first is stuck.
    reading_slow.get_future().wait();
    auto beside = std::async(std::launch::async, [&] { return media.collect({quick}); });
    const bool answered = beside.wait_for(kRunWait) == std::future_status::ready;
    // Comes before the assertion on purpose: a failed assertion leaves the test, and the
    // destructor of the future would then wait for a run that nobody releases.
    release.set_value();
    ASSERT_TRUE(answered) << "the second run waited for the first";
    EXPECT_NE(beside.get().users_of((dir / "Quick/b.wav").string()), nullptr);
    const auto index = held.get();
    EXPECT_NE(index.users_of((dir / "Slow/a.wav").string()), nullptr);
    EXPECT_NE(index.users_of((dir / "Quick/b.wav").string()), nullptr);
    EXPECT_EQ(media.size(), 2u) << "the run that ended last leaves its entries";
}

// Library-wide runs (each media check looks at every session) go one at a
// time: the calls that come during one share the next, which starts after
// they came; a caller inside its own transaction runs alone on its own
// connection, which alone sees its writes.
TEST(SharedSessionMedia, OneLibraryRunAtATimeAndLaterCallersShareTheNext) {
    // How long a call that should be under way may take on a loaded machine.
    constexpr auto kUnderWayWait = std::chrono::seconds(20);
    testing::OrganizeLibrary lib{"media-shared"};
    const auto slow = lib.reaper("Index/Slow/slow.rpp", {quoted_media("a.wav")});
    const auto quick = lib.reaper("Index/Quick/quick.rpp", {quoted_media("b.wav")});
    lib.scan();
    std::atomic<int> reads{0};
    std::promise<void> first_read;
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    MediaCache media([&](const fs::path& session) {
        // Only the first read is held, whichever session it is for. The counter is atomic because
        // reads come from several threads.
        if (reads++ == 0) {
            first_read.set_value();
            released.wait();
        }
        return read_session_media(session);
    });
    // Each call opens its own connection, so none of them is inside the transaction begun on
    // lib.db below.
    auto call = [&] {
        Database db = open_index_db(lib.db_path);
        return shared_session_media(media, db);
    };
    const auto uses = [&](const SessionMediaIndex& index, const char* name, const fs::path& folder) {
        return index.users_of((folder.parent_path() / name).string()) != nullptr;
    };

    auto first = std::async(std::launch::async, call);
    ASSERT_EQ(first_read.get_future().wait_for(kUnderWayWait), std::future_status::ready);
    std::vector<std::future<std::shared_ptr<const SessionMediaIndex>>> later;
    for (int i = 0; i < 3; ++i) later.push_back(std::async(std::launch::async, call));
    const auto until = std::chrono::steady_clock::now() + kUnderWayWait;
    while (media.library_runs().waiting() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    // Kept in a variable and asserted after the release, since leaving the test here would block
    // on the futures still running.
    const bool shared = media.library_runs().waiting() == 3;

    // Inside its transaction a caller sees its own new session at once.
    std::shared_ptr<const SessionMediaIndex> own;
    {
        // The first run is still held at this point, so a call that queued behind it would hang
        // here. The new row is visible only on lib.db's connection, so the shared run couldn't
        // supply it either.
        Transaction tx(lib.db);
        const auto mine = lib.reaper("Index/Slow/mine.rpp", {quoted_media("c.wav")});
        SessionRow row;
        row.path = mine.string();
        row.daw = "reaper";
        row.name = "mine.rpp";
        row.base_name = "mine";
        row.dir = mine.parent_path().string();
        row.modified = 1;
        upsert_session(lib.db, row, 1);
        own = shared_session_media(media, lib.db);
    }
    release.set_value();
    ASSERT_TRUE(shared) << "the later calls did not wait for the next run";
    EXPECT_TRUE(uses(*own, "c.wav", slow));

    const auto from_first = first.get();
    EXPECT_TRUE(uses(*from_first, "a.wav", slow));
    EXPECT_TRUE(uses(*from_first, "b.wav", quick));
    const auto from_next = later[0].get();
    for (auto& result : later) {
        // The first future has already given its result and is no longer valid, so its stored
        // value stands in for it.
        const auto index = result.valid() ? result.get() : from_next;
        // Compares the shared pointers, so the calls must have been handed the very same index and
        // not equal copies.
        EXPECT_EQ(index, from_next) << "each later call shares one run";
    }
    EXPECT_TRUE(uses(*from_next, "b.wav", quick));
    // The first run read both sessions and the call inside the transaction
    // its three; the shared run found them all unchanged.
    EXPECT_EQ(reads.load(), 5);
}

// The file three.bin is at the third level and sets the stamp. The later time of four.bin, one
// level deeper, must not count.
TEST_F(MediaCacheTest, ABundleIsStampedByItsFilesThreeLevelsDeep) {
    const auto bundle = dir.make_dir("Beat.logicx");
    set_modified(dir.write_file("Beat.logicx/1/2/three.bin", "x"), 1'700'000'300);
    set_modified(dir.write_file("Beat.logicx/1/2/3/four.bin", "x"), 1'800'000'000);
    set_modified(dir.write_file("Beat.logicx/one.bin", "x"), 1'700'000'200);
    // Creating files moved the times of their folders to now, so these are set afterwards, to a
    // time below both counted files.
    for (const auto* folder : {"Beat.logicx/1/2/3", "Beat.logicx/1/2", "Beat.logicx/1", "Beat.logicx"}) {
        set_modified(dir / folder, 1'700'000'100);
    }
    EXPECT_EQ(tree_modified_secs(bundle), 1'700'000'300);
}

}  // namespace
}  // namespace tolvane
