/*
 * Checks where the program finds its data, configuration, runtime and known user folders. The
 * fixture points HOME at a temporary folder and clears the XDG variables, so that defaults can be
 * worked out from a known place; tests then set a variable or write a user-dirs.dirs file and
 * compare the paths. Lookups of known folders run inside in_fresh_process, with any further
 * override set before the first lookup there.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "base/error.h"
#include "platform/folders.h"
#include "tests/fixtures/env_override.h"
#include "tests/fixtures/fresh_process.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using namespace tolvane::platform;
namespace fs = std::filesystem;

namespace {

using tolvane::testing::EnvOverride;

// The known folders are read through GLib, which keeps the first HOME and
// XDG_CONFIG_HOME it sees for the process: those tests run their checks in
// a fresh process, whatever ran before.
class FakeHome : public ::testing::Test {
protected:
    // Declaration order matters: home is made inside tmp, and home_env takes its value from home.
    // Members are destroyed in reverse, so the overrides end before the folder goes.
    tolvane::testing::TempDir tmp{"folders"};
    fs::path home = tmp.make_dir("home");
    EnvOverride home_env{"HOME", home.c_str()};
    // A null value leaves the variable unset, so settings of the machine running the tests do not
    // leak in.
    EnvOverride data_env{"XDG_DATA_HOME", nullptr};
    EnvOverride config_env{"XDG_CONFIG_HOME", nullptr};
    EnvOverride runtime_env{"XDG_RUNTIME_DIR", nullptr};
};

}  // namespace

TEST_F(FakeHome, DataFolderFollowsXdgDataHome) {
    EXPECT_EQ(data_dir(), home / ".local/share/app.tolvane.desktop");
    EXPECT_EQ(config_home(), home / ".config");
    {
        // This override sits on top of the fixture's for the length of the block. The test does
        // not create the data folder, so the path is worked out without requiring it to exist.
        EnvOverride data("XDG_DATA_HOME", (tmp.path() / "data").c_str());
        EXPECT_EQ(data_dir(), tmp.path() / "data/app.tolvane.desktop");
    }
    {
        // A relative value is ignored, as the XDG rules ask.
        EnvOverride data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(data_dir(), home / ".local/share/app.tolvane.desktop");
    }
    EnvOverride config("XDG_CONFIG_HOME", (tmp.path() / "cfg").c_str());
    EXPECT_EQ(config_home(), tmp.path() / "cfg");
}

TEST_F(FakeHome, KnownFoldersFallBackToEnglishNamesInHome) {
    // No user-dirs.dirs exists here and none of the named folders is made, so these are pure
    // defaults. Movies differs in its two names: the folder is "Videos", the label "Movies".
    tolvane::testing::in_fresh_process([this] {
        EXPECT_EQ(known_folder(KnownFolder::Home), home);
        EXPECT_EQ(known_folder(KnownFolder::Documents), home / "Documents");
        EXPECT_EQ(known_folder(KnownFolder::Music), home / "Music");
        EXPECT_EQ(known_folder(KnownFolder::Desktop), home / "Desktop");
        EXPECT_EQ(known_folder(KnownFolder::Downloads), home / "Downloads");
        EXPECT_EQ(known_folder(KnownFolder::Movies), home / "Videos");
        EXPECT_EQ(known_folder_label(KnownFolder::Movies), "Movies");
    });
}

TEST_F(FakeHome, KnownFoldersReadUserDirsFile) {
    tolvane::testing::in_fresh_process([this] {
        // $HOME is replaced by the home folder, and the escaped quotes in the music path are read
        // as plain quotes. A relative path is not accepted, so Documents keeps its default. The
        // last line also shows that blanks before the name and around the equals sign are allowed.
        tmp.write_file("home/.config/user-dirs.dirs",
                       "# written by xdg-user-dirs-update\n"
                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                       "XDG_DOWNLOAD_DIR=\"$HOME/Téléchargements\"\n"
                       "XDG_MUSIC_DIR=\"/srv/audio/My \\\"Music\\\"\"\n"
                       "XDG_VIDEOS_DIR=\"$HOME/Vidéos\"\n"
                       "XDG_DOCUMENTS_DIR=\"relative/ignored\"\n"
                       "  XDG_DESKTOP_DIR = \"$HOME/Bureau\"\n");
        EXPECT_EQ(known_folder(KnownFolder::Desktop), home / "Bureau");  // the later line wins
        EXPECT_EQ(known_folder(KnownFolder::Downloads), home / "Téléchargements");
        EXPECT_EQ(known_folder(KnownFolder::Music), fs::path("/srv/audio/My \"Music\""));
        EXPECT_EQ(known_folder(KnownFolder::Movies), home / "Vidéos");
        EXPECT_EQ(known_folder(KnownFolder::Documents), home / "Documents");
    });
}

TEST_F(FakeHome, UserDirsFileFollowsXdgConfigHome) {
    tolvane::testing::in_fresh_process([this] {
        tmp.write_file("cfg/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
        // This second file sits in the default place, so reading the wrong one would show up as
        // "Wrong". $HOME in the right one still means the home folder, not the configuration
        // folder.
        tmp.write_file("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Wrong\"\n");
        EnvOverride config("XDG_CONFIG_HOME", (tmp.path() / "cfg").c_str());
        EXPECT_EQ(known_folder(KnownFolder::Music), home / "Musik");
    });
}

TEST_F(FakeHome, RuntimeFolderOnlyWhenSet) {
    // Unlike the data and configuration folders, this one has no default under HOME: unset means
    // no value.
    EXPECT_EQ(runtime_dir(), std::nullopt);
    EnvOverride runtime("XDG_RUNTIME_DIR", tmp.path().c_str());
    EXPECT_EQ(runtime_dir(), tmp.path());
}

TEST_F(FakeHome, AChangedUserDirsFileCountsAtTheNextCall) {
    tolvane::testing::in_fresh_process([this] {
        tmp.write_file("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
        EXPECT_EQ(known_folder(KnownFolder::Music), home / "Musik");
        // The repeated lookup gives a remembered answer the chance to be used before the file
        // changes. The rewrite must then be noticed, with no call in between to announce it.
        EXPECT_EQ(known_folder(KnownFolder::Music), home / "Musik");
        tmp.write_file("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Muziek\"\n");
        EXPECT_EQ(known_folder(KnownFolder::Music), home / "Muziek");
    });
}
