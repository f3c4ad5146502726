/*
 * Moves files and folders to the desktop's trash and looks for them on disk afterwards. The tests
 * that reach the real trash code redirect it to a temporary home inside a fresh process; the last
 * one replaces the trash with a function of its own and stays in the test process.
 */
#include "platform/trash.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/error.h"
#include "tests/fixtures/env_override.h"
#include "tests/fixtures/fresh_process.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::EnvOverride;
using testing::TempDir;

// The desktop's trash is found through XDG_DATA_HOME, which GLib reads once
// per process: the trash is used in a fresh process, whatever ran before.
TEST(Trash, PutsFilesAndFoldersInTheUsersTrash) {
    testing::in_fresh_process([] {
        TempDir home("trash-home");
        // Must be set before the first trash_path call in this process, or the files would go to
        // the real user's trash.
        EnvOverride data("XDG_DATA_HOME", home.path().c_str());
        TempDir dir("trash");
        auto file = dir.write_file("song.rpp", "content");
        dir.write_file("tree/a/b.wav", "audio");

        platform::trash_path(file);
        platform::trash_path(dir / "tree");

        EXPECT_FALSE(fs::exists(file));
        EXPECT_FALSE(fs::exists(dir / "tree"));
        // Entries keep their base name under Trash/files, and a folder moves as a whole with its
        // subfolders.
        EXPECT_EQ(TempDir::read_file(home / "Trash/files/song.rpp"), "content");
        EXPECT_EQ(TempDir::read_file(home / "Trash/files/tree/a/b.wav"), "audio");
        // The freedesktop trash layout pairs each entry with a .trashinfo file.
        EXPECT_TRUE(fs::exists(home / "Trash/info/song.rpp.trashinfo"));
    });
}

TEST(Trash, AMissingPathIsTheSystemsError) {
    testing::in_fresh_process([] {
        TempDir home("trash-home");
        EnvOverride data("XDG_DATA_HOME", home.path().c_str());
        TempDir dir("trash");
        try {
            platform::trash_path(dir / "missing");
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_FALSE(e.text().empty());
        }
    });
}

TEST(Trash, AnOverrideTakesThePlaceOfTheTrashWhileItLives) {
    TempDir dir("trash");
    auto file = dir.write_file("kept.txt", "x");
    {
        platform::ScopedTrashOverride fail([](const fs::path&) { throw Error("the trash is full"); });
        try {
            platform::trash_path(file);
            FAIL() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "the trash is full");
        }
    }
    // The override only threw, so the file is still in its place.
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace tolvane
