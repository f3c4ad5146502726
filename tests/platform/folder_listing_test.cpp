/*
 * Checks listing a folder, reading the facts of a path, and doing both through a folder handle
 * that stays open. Real files, folders, links and a pipe are made in a temporary folder and the
 * answers compared with them. Listing describes the entry itself, so a link is a Link, while
 * file_facts follows the link to what it leads to. Failures come back as error codes or empty
 * results, not as exceptions.
 */
#include "platform/folder_listing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using platform::EntryType;
using testing::TempDir;

// Turns a listing into a map so that tests need not depend on the order of entries. The map would
// hide a name listed twice, so the result of emplace is checked for each entry.
std::map<std::string, EntryType> listed(const fs::path& folder) {
    std::vector<platform::FolderEntry> entries;
    EXPECT_FALSE(platform::list_folder_entries(folder, entries));
    std::map<std::string, EntryType> out;
    for (const auto& entry : entries) EXPECT_TRUE(out.emplace(entry.name, entry.type).second) << entry.name;
    return out;
}

// lutimes sets the times of the path itself, without following a link. The function returns void
// because ASSERT_EQ needs that, and a failure leaves only this helper, not the calling test.
void set_mtime(const fs::path& path, time_t seconds, long micros) {
    const timeval times[2] = {{seconds, micros}, {seconds, micros}};
    ASSERT_EQ(::lutimes(path.c_str(), times), 0);
}

TEST(FolderListing, EachEntryOnceWithWhatItIsItself) {
    TempDir dir("listing");
    dir.write_file("song.rpp", "x");
    dir.make_dir("Audio");
    dir.write_file(".hidden", "");
    // Link targets are relative to the folder holding the link, so the first two resolve and
    // "nowhere" does not. None of that may affect the listing.
    fs::create_symlink("song.rpp", dir / "to-file");
    fs::create_symlink("Audio", dir / "to-folder");
    fs::create_symlink("nowhere", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    const std::map<std::string, EntryType> expected = {
        {"song.rpp", EntryType::File}, {"Audio", EntryType::Folder},   {".hidden", EntryType::File},
        {"to-file", EntryType::Link},  {"to-folder", EntryType::Link}, {"dangling", EntryType::Link},
        {"pipe", EntryType::Other},
    };
    EXPECT_EQ(listed(dir.path()), expected);  // never "." or ".."
    EXPECT_TRUE(listed(dir.make_dir("empty")).empty());
}

TEST(FolderListing, AFolderThatCannotBeListedSaysWhyAndAddsNothing) {
    TempDir dir("listing");
    const auto file = dir.write_file("plain.txt", "x");
    // The entry put in beforehand shows that a failed call leaves the caller's list as it was.
    std::vector<platform::FolderEntry> entries{{"kept", EntryType::File}};
    EXPECT_EQ(platform::list_folder_entries(dir / "missing", entries), std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::list_folder_entries(file, entries), std::errc::not_a_directory);
    ASSERT_EQ(entries.size(), 1u);  // appended to, never cleared
    EXPECT_EQ(entries[0].name, "kept");
}

TEST(FileFacts, SizeAndWholeSecondsOfWhatAPathLeadsTo) {
    TempDir dir("facts");
    const auto file = dir.write_file("take.wav", "12345");
    // The fraction is dropped: 0.999999 s past 1'700'000'000 still reads as 1'700'000'000.
    set_mtime(file, 1'700'000'000, 999'999);
    const auto old = dir.write_file("old.rpp", "");
    // -10 s plus 500'000 µs is -9.5 s. Rounding down gives -10, where cutting off the fraction
    // would give -9.
    set_mtime(old, -10, 500'000);  // 1969: rounded down, never up to 0
    fs::create_symlink("take.wav", dir / "link");
    const auto folder = dir.make_dir("Sessions");

    const auto facts = platform::file_facts(file);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->type, EntryType::File);
    EXPECT_EQ(facts->size, 5u);
    EXPECT_EQ(facts->modified_secs, 1'700'000'000);

    const auto through_link = platform::file_facts(dir / "link");
    ASSERT_TRUE(through_link);
    EXPECT_EQ(through_link->type, EntryType::File);
    // 5 is the size of take.wav; the link's own text, "take.wav", is 8 bytes long.
    EXPECT_EQ(through_link->size, 5u);

    ASSERT_TRUE(platform::file_facts(old));
    EXPECT_EQ(platform::file_facts(old)->modified_secs, -10);
    ASSERT_TRUE(platform::file_facts(folder));
    EXPECT_EQ(platform::file_facts(folder)->type, EntryType::Folder);
    EXPECT_FALSE(platform::file_facts(dir / "missing"));
}

TEST(FolderHandle, ListsLooksAndOpensFromTheOpenFolderAndNeverThroughALink) {
    TempDir dir("handle");
    dir.write_file("Song/Sessions/a.rpp", "xyz");
    dir.write_file("Song/notes.txt", "");
    fs::create_symlink("Sessions", dir / "Song/to-sessions");

    std::error_code error;
    platform::FolderHandle song = platform::FolderHandle::open(dir / "Song", error);
    ASSERT_TRUE(song) << error.message();
    // Moved away after opening: everything still goes through the open folder.
    fs::rename(dir / "Song", dir / "Moved");

    platform::FolderHandle sessions = song.open_folder("Sessions", error);
    ASSERT_TRUE(sessions) << error.message();
    std::vector<platform::FolderEntry> entries;
    EXPECT_FALSE(sessions.list(entries));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.rpp");
    const auto facts = sessions.facts("a.rpp");
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->type, EntryType::File);
    EXPECT_EQ(facts->size, 3u);
    EXPECT_FALSE(sessions.facts("missing"));

    // The link still leads to a real folder, having moved along with it, so the refusal is about
    // the link itself. Either error code is accepted for it.
    EXPECT_FALSE(song.open_folder("to-sessions", error));
    EXPECT_TRUE(error == std::errc::too_many_symbolic_link_levels || error == std::errc::not_a_directory)
        << error.message();
    EXPECT_FALSE(song.open_folder("notes.txt", error));
    EXPECT_EQ(error, std::errc::not_a_directory);
    EXPECT_FALSE(song.open_folder("missing", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // The old path is gone, which shows that the lookups above went through the handle and not
    // through the path it was opened with.
    EXPECT_FALSE(platform::FolderHandle::open(dir / "Song", error));
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tolvane
