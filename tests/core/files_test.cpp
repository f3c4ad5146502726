/*
 * Checks path handling and the ways files are written and copied, mostly against real files in a
 * temporary folder. The path tests compare text and need no disk. The others write or copy
 * something and then list the folder, since a forgotten temporary file is as much a failure as
 * wrong content. Many plant an obstacle first, such as a taken name, a dangling link or a locked
 * folder, and check that it survives. They rely on POSIX calls and on Linux error numbers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/files/atomic_write.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
namespace fs = std::filesystem;

TEST(Paths, NormalizeIsLexical) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A ".." removes the name before it, and where there is none it stays: "../x/../y" becomes
    // "../y". After a root it stays too. A path that cancels out completely, such as "a/b/../..",
    // becomes empty and not ".".
    const Case cases[] = {
        {"/a//b/./c/", "/a/b/c"}, {"/a/b/../c", "/a/c"}, {"../x/../y", "../y"}, {"../../y", "../../y"},
        {"/..", "/.."},           {"/../a", "/../a"},    {"a/b/../..", ""},     {"./a", "a"},
    };
    // Compares the native text, because comparing two fs::path values goes by components and would
    // miss a doubled slash.
    for (const auto& c : cases) EXPECT_EQ(normalize_path(c.in).native(), c.out) << c.in;
}

TEST(Paths, KeysCompareSpellingsOfOnePath) {
    // Both spellings come down to "/Music/Songs/a.rpp".
    EXPECT_EQ(path_key("/Music//Songs/./a.rpp"), path_key("/Music/Songs/x/../a.rpp"));
    // Linux file names tell letter case apart, so keys keep it.
    EXPECT_NE(path_key("/Music/Song.rpp"), path_key("/music/song.rpp"));
    // The byte FF can't occur in UTF-8, so the key holds the three bytes of U+FFFD in its place.
    EXPECT_EQ(path_key(fs::path("/bad\xff")).native(), "/bad\xEF\xBF\xBD");
}

TEST(Paths, WithinComparesWholeComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool within;
    };
    // "/ab" begins with the text "/a" but is another folder. Both sides are normalized first, so
    // "/a/../b" counts as "/b" and lies outside "/a". A folder is within itself, and an empty
    // folder path contains nothing.
    const Case cases[] = {
        {"/a/b", "/a", true},  {"/a/b/c.rpp", "/a/", true}, {"/a", "/a", true},       {"/ab", "/a", false},
        {"/a", "/a/b", false}, {"/a/../b", "/a", false},    {"/a/./b", "/a/b", true}, {"/x/y", "/", true},
        {"a/b", "/a", false},  {"/a", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(path_is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

TEST(Paths, TextAndSqlPrefix) {
    // C3 opens a two-byte character whose second byte is absent; one replacement character stands
    // for it.
    EXPECT_EQ(path_to_text(fs::path("/m/ok\xC3")), "/m/ok\xEF\xBF\xBD");
    // The slash at the end keeps a prefix search for "/music/lib" from also finding
    // "/music/library". The root already ends in its slash and gets no second one.
    EXPECT_EQ(sql_prefix_for("/music/lib"), "/music/lib/");
    EXPECT_EQ(sql_prefix_for("/music/lib///"), "/music/lib/");
    EXPECT_EQ(sql_prefix_for("/"), "/");
}

TEST(Paths, ParentAndFileName) {
    EXPECT_EQ(parent_folder("/m/Song.rpp"), fs::path("/m"));
    // A bare name has an empty parent, which is a value; the root and the empty path have none at
    // all. Callers have to tell the two apart.
    EXPECT_EQ(parent_folder("Song.rpp"), fs::path(""));
    EXPECT_EQ(parent_folder("/"), std::nullopt);
    EXPECT_EQ(parent_folder(""), std::nullopt);
    // A slash at the end doesn't hide the name, which matters for projects that are folders.
    EXPECT_EQ(file_name_of("/m/Song.logicx/"), fs::path("Song.logicx"));
    EXPECT_EQ(file_name_of("/m/.."), std::nullopt);
}

namespace {

class FilesOnDisk : public ::testing::Test {
protected:
    tolvane::testing::TempDir tmp{"files"};

    // Hidden names are listed as well, so a temporary file left behind shows up in every
    // comparison with an exact list. A missing folder throws here.
    std::vector<std::string> names_in(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string text_of(const fs::path& file) { return tolvane::testing::TempDir::read_file(file); }

}  // namespace

TEST_F(FilesOnDisk, WriteAtomicReplacesAndKeepsPermissionBits) {
    fs::path target = tmp.write_file("p/.tolvane/project.json", "old");
    // A mode of 0640. The rename puts another file in the place of the old one, so these bits
    // survive only if write_atomic carries them over.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    write_atomic(target, "{\"new\":true}");
    EXPECT_EQ(text_of(target), "{\"new\":true}");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"project.json"});

    // A read-only file stays read-only after a rewrite.
    fs::path hidden = tmp.write_file("p/.desktop.ini", "a");
    fs::permissions(hidden, fs::perms::owner_read, fs::perm_options::replace);
    // Replacing a file by rename needs write permission on its folder, not on the file, so a
    // read-only target is no obstacle.
    write_atomic(hidden, "b");
    EXPECT_EQ(text_of(hidden), "b");
    EXPECT_EQ(fs::status(hidden).permissions(), fs::perms::owner_read);

    fs::path fresh = tmp / "p/new.txt";
    // With no old file there are no bits to keep, and empty content still makes a file.
    write_atomic(fresh, "");
    EXPECT_TRUE(fs::is_regular_file(fresh));
    EXPECT_EQ(fs::file_size(fresh), 0u);
}

TEST_F(FilesOnDisk, WriteAtomicFailureLeavesNothingBehind) {
    EXPECT_THROW(write_atomic(tmp / "missing/project.json", "x"), Error);
    // A missing parent folder is an error and isn't created on the way.
    EXPECT_FALSE(fs::exists(tmp / "missing"));

    // The rename fails on a folder in the way: the folder stays, the temporary goes.
    fs::path in_the_way = tmp.make_dir("w/notes.json");
    tmp.write_file("w/notes.json/keep", "k");
    try {
        write_atomic(in_the_way, "x");
        FAIL() << "writing over a folder succeeded";
    } catch (const Error& e) {
        EXPECT_NE(e.text().find("os error"), std::string::npos) << e.text();
    }
    EXPECT_EQ(names_in(tmp / "w"), std::vector<std::string>{"notes.json"});
    EXPECT_EQ(text_of(in_the_way / "keep"), "k");

    // Root is not held back by permission bits, so for root the locked folder would accept the
    // write and the check would fail.
    if (geteuid() != 0) {
        fs::path locked = tmp.make_dir("locked");
        fs::path target = tmp.write_file("locked/a.json", "old");
        // Read and execute without write: the folder can be listed and entered, but no temporary
        // file can be created in it.
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        EXPECT_THROW(write_atomic(target, "new"), Error);
        // Opened again before the checks, since files in a folder without write permission can't
        // be removed when the test is over.
        fs::permissions(locked, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_EQ(text_of(target), "old");
        EXPECT_EQ(names_in(locked), std::vector<std::string>{"a.json"});
    }
}

TEST(TemporaryNames, AreHiddenAndAlwaysFit) {
    // The pattern is a dot, the name, a dot, the tag and ".tmp". The result stays in the same
    // folder, so the later rename doesn't cross file systems.
    EXPECT_EQ(temporary_sibling("/d/take0.wav", "tolvane-0123"), fs::path("/d/.take0.wav.tolvane-0123.tmp"));
    EXPECT_EQ(temporary_sibling("take0.wav", "t"), fs::path(".take0.wav.t.tmp"));
    // The full form would need 1 + 255 + 21 = 277 bytes, and common Linux file systems allow 255
    // for a name.
    const fs::path longest = temporary_sibling(fs::path("/d") / std::string(255, 'x'), "0123456789abcdef");
    EXPECT_EQ(longest.filename().native().size(), 255u);
    // The ending takes 21 bytes: a dot, 16 for the tag and 4 for ".tmp". It starts at 255 - 21 =
    // 234, so the name is shortened to 233 characters behind the leading dot and the tag stays
    // whole.
    EXPECT_EQ(longest.filename().native().rfind(".0123456789abcdef.tmp"), 255u - 21u);
}

// The leftovers of writers that were killed go when a writer works in their
// folder again; anything else that looks like one stays: the user's files,
// links (and what they point to), folders, a file a live writer holds, and
// one written since this program started.
TEST_F(FilesOnDisk, LeftoverTemporaryFilesOfKilledWritersAreRemovedAndNothingElse) {
    const fs::path folder = tmp.make_dir("Media");
    // An hour back is earlier than the start of this test program, which makes a planted file old
    // enough to be a leftover.
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto planted = [&](const std::string& name) {
        const fs::path file = tmp.write_file(fs::path("Media") / name, name);
        fs::last_write_time(file, long_ago);
        return name;
    };
    // Each has a dot, a name, a dot, 16 lowercase hex digits and ".tmp". In the second the name
    // itself starts with a dot, hence the two in front.
    const std::vector<std::string> leftovers = {planted(".take0.wav.0123456789abcdef.tmp"),
                                                planted("..hidden.wav.fedcba9876543210.tmp"),
                                                planted(".x.0000000000000000.tmp")};
    // Each planted name misses the pattern in one respect, while its age alone would let it go.
    // The last entry is the reverse: its name fits, but it has just been written.
    std::vector<std::string> kept = {
        planted("take0.wav.0123456789abcdef.tmp"),    // not hidden
        planted(".take0.wav.tmp"),                    // no tag
        planted(".take0.wav.0123456789ABCDEF.tmp"),   // not our tag
        planted(".take0.wav.0123456789abcde.tmp"),    // one digit short
        planted(".take0.wav.0123456789abcdef0.tmp"),  // one digit more
        planted(".take0.wav.0123456789abcdef.TMP"),
        planted("..0123456789abcdef.tmp"),               // no name before the tag
        planted(".take0.wav.tolvane-0123456789ab.tmp"),  // a journal batch's, which recovery removes
        tmp.write_file("Media/.new.wav.0123456789abcdef.tmp", "just written").filename().string(),
    };
    const fs::path outside = tmp.write_file("outside.wav", "keep");
    const std::string link = ".link.wav.0123456789abcdef.tmp";
    // The name of the link fits the pattern, so its being a link is what has to save it, and the
    // file it points to as well.
    fs::create_symlink(outside, folder / link);
    kept.push_back(link);
    const std::string sub_folder = ".folder.0123456789abcdef.tmp";
    fs::create_directory(folder / sub_folder);
    kept.push_back(sub_folder);
    // A writer still at work, its file older than the program.
    NewFileWriter live(folder / "live.wav");
    live.write_all("still coming");
    // Set back in time so that its age doesn't protect it. What remains is that the writer still
    // holds the file.
    fs::last_write_time(live.temporary_path(), long_ago);
    kept.push_back(live.temporary_path().filename().string());

    for (const auto& name : leftovers) EXPECT_TRUE(is_random_temporary_name(name)) << name;
    remove_leftover_temporaries(folder);

    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(folder), kept);
    EXPECT_EQ(text_of(outside), "keep");
    // The cleaning must not have pulled the file away from its writer, which can still finish and
    // give it its real name.
    EXPECT_TRUE(live.take_name(folder / "live.wav"));
    EXPECT_EQ(text_of(folder / "live.wav"), "still coming");
    // A folder that is not there, or a link to one, is no failure.
    remove_leftover_temporaries(tmp / "missing");
}

// A file made through the one write helper is never seen half-written under
// its real name: it is whole before it takes the name, never replaces what
// took the name meanwhile, and leaves nothing when dropped.
TEST_F(FilesOnDisk, NewFilesTakeTheirNameOnlyWhenWhole) {
    const fs::path target = tmp / "Media/take0.wav";
    fs::create_directories(target.parent_path());
    {
        // The block ends without take_name, so the destructor has to remove the temporary file.
        // Until then the half-written data is visible only under the hidden name.
        NewFileWriter out(target, "tolvane-batch");
        out.write_all("half");
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{".take0.wav.tolvane-batch.tmp"});
    }
    EXPECT_TRUE(names_in(target.parent_path()).empty());

    // A stale temporary file of a killed run is replaced, a link there never followed.
    const fs::path outside = tmp.write_file("outside.txt", "keep");
    // The link sits exactly where a writer with the same tag puts its temporary file. Opened as it
    // is, it would send the new content into outside.txt.
    fs::create_symlink(outside, temporary_sibling(target, "tolvane-batch"));
    write_new_file_atomic(target, "whole", "tolvane-batch");
    EXPECT_EQ(text_of(target), "whole");
    EXPECT_EQ(text_of(outside), "keep");
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"take0.wav"});

    // A name taken meanwhile is never replaced; another may be tried.
    NewFileWriter again(target);
    again.write_all("second");
    // A taken name is answered with false, not with an exception, and the writer keeps its file,
    // so the caller can go on to the next name.
    EXPECT_FALSE(again.take_name(target));
    EXPECT_TRUE(again.take_name(tmp / "Media/take0 (2).wav"));
    EXPECT_EQ(text_of(target), "whole");
    EXPECT_EQ(text_of(tmp / "Media/take0 (2).wav"), "second");
    EXPECT_EQ(names_in(target.parent_path()), (std::vector<std::string>{"take0 (2).wav", "take0.wav"}));
}

TEST_F(FilesOnDisk, ConcurrentWritersNeverLeaveATornFile) {
    constexpr int kWriters = 6;
    // Six writers with 25 rounds each make 150 replacements of one 256 KiB file, large enough for
    // a write in place to be caught half done.
    constexpr int kRounds = 25;
    constexpr std::size_t kSize = 256 * 1024;
    // The file is there and whole before the reader starts, so anything else the reader sees
    // counts as torn.
    fs::path target = tmp.write_file("shared.json", std::string(kSize, 'a'));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> failures{0};
    std::thread reader([&] {
        while (!stop) {
            std::string content = text_of(target);
            // A whole file has the full size and one letter throughout. The size is compared
            // first, so front() isn't reached for empty content.
            bool whole = content.size() == kSize && content.find_first_not_of(content.front()) == std::string::npos;
            if (!whole) ++torn;
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Each writer has its own letter, from 'b' to 'g', so a mixture of two writers shows
            // even when the size is right.
            std::string bytes(kSize, static_cast<char>('b' + w));
            for (int r = 0; r < kRounds; ++r) {
                try {
                    write_atomic(target, bytes);
                } catch (const Error&) {
                    // Counted instead of passed on, because an exception that leaves a thread ends
                    // the whole program.
                    ++failures;
                }
            }
        });
    }
    // The order matters: the reader has to run until the last writer is done, and only then is it
    // told to stop and joined.
    for (auto& t : writers) t.join();
    stop = true;
    reader.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    std::string last = text_of(target);
    ASSERT_EQ(last.size(), kSize);
    // An 'a' here would mean that the first content was still in place and no write had arrived.
    EXPECT_GE(last.front(), 'b');
    EXPECT_EQ(last.find_first_not_of(last.front()), std::string::npos);
    EXPECT_EQ(names_in(tmp.path()), std::vector<std::string>{"shared.json"});
}

TEST_F(FilesOnDisk, CopyTreeRecreatesLinksInsteadOfFollowingThem) {
    tmp.write_file("outside/big.wav", "audio");
    tmp.write_file("src/Song.rpp", "session");
    tmp.write_file("src/Audio/kick.wav", "kick");
    fs::create_directory_symlink(tmp / "outside", tmp / "src/Linked");
    // A relative link, next to an absolute one to a folder and one to nothing: three kinds that a
    // copy by content would treat differently.
    fs::create_symlink("Audio/kick.wav", tmp / "src/kick-link.wav");
    fs::create_symlink(tmp / "nowhere", tmp / "src/dangling");

    // Neither "dst" nor "dst/copy" exists; for a folder the copy makes the missing parents itself.
    copy_tree(tmp / "src", tmp / "dst/copy");

    EXPECT_EQ(text_of(tmp / "dst/copy/Song.rpp"), "session");
    EXPECT_EQ(text_of(tmp / "dst/copy/Audio/kick.wav"), "kick");
    ASSERT_TRUE(fs::is_symlink(tmp / "dst/copy/Linked"));
    EXPECT_EQ(fs::read_symlink(tmp / "dst/copy/Linked"), tmp / "outside");
    EXPECT_TRUE(fs::is_symlink(tmp / "dst/copy/kick-link.wav"));
    // The text of the link is kept as it is, so in the copy it leads to the copied kick.wav and no
    // longer to the source.
    EXPECT_EQ(fs::read_symlink(tmp / "dst/copy/kick-link.wav"), fs::path("Audio/kick.wav"));
    EXPECT_EQ(text_of(tmp / "dst/copy/kick-link.wav"), "kick");
    EXPECT_TRUE(fs::is_symlink(tmp / "dst/copy/dangling"));
    EXPECT_EQ(names_in(tmp / "outside"), std::vector<std::string>{"big.wav"});
}

TEST_F(FilesOnDisk, ExclusiveTreeCopyNeverWritesThroughWhatIsAlreadyThere) {
    tmp.write_file("src/Song.rpp", "session");
    tmp.write_file("src/Audio/kick.wav", "kick");
    fs::create_symlink("Audio/kick.wav", tmp / "src/kick-link.wav");
    // Names taken in the target folder: a dangling link pointing outside, and a file.
    tmp.make_dir("dst");
    // A plain open for writing would follow this link and create outside.rpp, a file beyond the
    // target folder.
    fs::create_symlink(tmp / "outside.rpp", tmp / "dst/Song.rpp");
    EXPECT_THROW(copy_entries_exclusive(tmp / "src", tmp / "dst"), Error);
    // symlink_status looks at the name itself without following it, so even a link left there
    // would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "outside.rpp")));
    EXPECT_EQ(fs::read_symlink(tmp / "dst/Song.rpp"), tmp / "outside.rpp");

    // Here the clash lies one level down, so a look at the top of the target folder would not be
    // enough to find it.
    tmp.write_file("taken/Audio/kick.wav", "precious");
    EXPECT_THROW(copy_tree_exclusive(tmp / "src", tmp / "taken"), Error);
    EXPECT_EQ(text_of(tmp / "taken/Audio/kick.wav"), "precious");

    copy_tree_exclusive(tmp / "src", tmp / "fresh");
    EXPECT_EQ(text_of(tmp / "fresh/Song.rpp"), "session");
    EXPECT_EQ(text_of(tmp / "fresh/Audio/kick.wav"), "kick");
    EXPECT_TRUE(fs::is_symlink(tmp / "fresh/kick-link.wav"));
}

TEST_F(FilesOnDisk, CopyTreeFailuresCarryTheirContext) {
    struct Case {
        fs::path source;
        fs::path destination;
        std::string prefix;
    };
    tmp.write_file("a/x.txt", "x");
    fs::create_symlink("x.txt", tmp / "a/link");
    tmp.write_file("b/link", "taken");
    // Reading the source, making a link and copying a file fail in different steps, and each
    // message has to name its step and the source path. Unlike a folder, a single file gets no
    // missing parent made for it.
    const Case cases[] = {
        {tmp / "none", tmp / "d1", "reading " + (tmp / "none").string() + ": No such file"},
        {tmp / "a/link", tmp / "b/link", "copying the link " + (tmp / "a/link").string() + ": File exists"},
        {tmp / "a/x.txt", tmp / "nofolder/x.txt", "copying " + (tmp / "a/x.txt").string() + ": No such file"},
    };
    for (const auto& c : cases) {
        try {
            copy_tree(c.source, c.destination);
            // Notes the failure and goes on to the next case, where FAIL would leave the test.
            ADD_FAILURE() << "no failure for " << c.source;
        } catch (const Error& e) {
            EXPECT_TRUE(e.text().starts_with(c.prefix)) << e.text();
        }
    }
}

TEST_F(FilesOnDisk, CopiesKeepNanosecondModificationTimes) {
    fs::path source = tmp.write_file("src.wav", "data");
    // The first entry, the access time, is left alone. The second has nanoseconds with nine
    // different digits, so a copy that rounds to seconds or microseconds gives another value.
    timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
    // Reads both parts of the time from the system directly. The check inside can't be an ASSERT,
    // which needs a function that returns nothing.
    auto mtime_of = [](const fs::path& p) {
        struct stat st {};
        EXPECT_EQ(stat(p.c_str(), &st), 0);
        return std::pair{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    };

    // The old content is longer than the new, so a copy that didn't cut the file would leave a
    // tail behind.
    fs::path kept = tmp.write_file("kept.wav", "older content to replace");
    copy_file_keep_mtime(source, kept);
    EXPECT_EQ(text_of(kept), "data");
    EXPECT_EQ(mtime_of(kept), (std::pair<time_t, long>{1'700'000'000, 123'456'789}));

    copy_tree(source, tmp / "tree.wav");
    EXPECT_EQ(mtime_of(tmp / "tree.wav"), mtime_of(source));

    copy_file_exclusive(source, tmp / "exclusive.wav");
    EXPECT_EQ(mtime_of(tmp / "exclusive.wav"), mtime_of(source));
    EXPECT_EQ(file_modified_secs(source), 1'700'000'000);
}

TEST_F(FilesOnDisk, ExclusiveCopyNeverOverwrites) {
    fs::path source = tmp.write_file("Song.rpp", "new");
    // A mode of 0600, to be found again on the finished copy below.
    fs::permissions(source, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    fs::path taken = tmp.write_file("Taken.rpp", "precious");
    try {
        copy_file_exclusive(source, taken);
        FAIL() << "overwrote an existing file";
    } catch (const Error& e) {
        // 17 is EEXIST on Linux. The text is compared in full, with no path in front of it.
        EXPECT_EQ(e.text(), "File exists (os error 17)");
    }
    EXPECT_EQ(text_of(taken), "precious");

    // A dangling link is something, too.
    fs::create_symlink(tmp / "elsewhere", tmp / "Link.rpp");
    EXPECT_THROW(copy_file_exclusive(source, tmp / "Link.rpp"), Error);
    // Following the link would have created this file.
    EXPECT_FALSE(fs::exists(tmp / "elsewhere"));

    // A source that cannot be read creates nothing.
    EXPECT_THROW(copy_file_exclusive(tmp / "missing.rpp", tmp / "Out.rpp"), Error);
    EXPECT_FALSE(fs::exists(tmp / "Out.rpp"));
    // Nor does a folder, nor a pipe (which must not block the copy).
    EXPECT_THROW(copy_file_exclusive(tmp.path(), tmp / "Out.rpp"), Error);
    // Opening a pipe for reading normally waits for a writer, and none comes here, so a copy that
    // simply opened its source would hang the test.
    ASSERT_EQ(mkfifo((tmp / "pipe").c_str(), 0600), 0);
    EXPECT_THROW(copy_file_exclusive(tmp / "pipe", tmp / "Out.rpp"), Error);
    EXPECT_FALSE(fs::exists(tmp / "Out.rpp"));

    copy_file_exclusive(source, tmp / "Copy.rpp");
    EXPECT_EQ(text_of(tmp / "Copy.rpp"), "new");
    EXPECT_EQ(fs::status(tmp / "Copy.rpp").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Racing copies to one name: exactly one wins.
    std::atomic<int> won{0};
    std::vector<std::thread> racers;
    for (int i = 0; i < 8; ++i) {
        racers.emplace_back([&] {
            try {
                // The check for the name and its creation have to be one step. If the copy first
                // looked and then created, two threads could both find the name free and both
                // report success. The losers' errors are expected and dropped.
                copy_file_exclusive(source, tmp / "Race.rpp");
                ++won;
            } catch (const Error&) {
            }
        });
    }
    for (auto& t : racers) t.join();
    EXPECT_EQ(won, 1);
}

TEST_F(FilesOnDisk, ModifiedSecondsOfMissingOrOldFilesIsZero) {
    // Zero stands for "no usable time", so callers can't tell a missing file from one dated before
    // 1970.
    EXPECT_EQ(file_modified_secs(tmp / "missing"), 0);
    fs::path old = tmp.write_file("old.txt", "");
    timespec before_epoch[2] = {{0, UTIME_OMIT}, {-5, 0}};
    // Fatal, because without the new time the file would carry the present one and the next check
    // would mean nothing.
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), before_epoch, 0), 0);
    EXPECT_EQ(file_modified_secs(old), 0);
    timespec fraction[2] = {{0, UTIME_OMIT}, {42, 999'999'999}};
    ASSERT_EQ(utimensat(AT_FDCWD, old.c_str(), fraction, 0), 0);
    // The fraction is cut off, not rounded: 42.999999999 seconds give 42.
    EXPECT_EQ(file_modified_secs(old), 42);
    // A folder has its own time.
    EXPECT_GT(file_modified_secs(tmp.path()), 0);
}
