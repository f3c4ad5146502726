// First sessions of new units: version names, generated files per DAW,
// copies of templates and bundles.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/convert/dawproject_reader.h"
#include "core/model/version.h"
#include "core/templates/first_session.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::TempDir;

// The new number is one above the highest found for the base name, so v001 and v007 give v008 and
// the gap between them stays. The extension plays no part, "-V3" reads as version 3, and three
// digits are a minimum width, not a limit: 999 leads to v1000.
TEST(FirstSession, NextVersionNameCountsEveryEntryOfTheBase) {
    struct Case {
        std::vector<std::string> entries;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{}, "Intro_v001"},
        {{"Intro_v001.rpp", "Intro_v007.wav"}, "Intro_v008"},
        {{"Intro.rpp"}, "Intro_v001"},
        {{"intro-V3.rpp"}, "Intro_v004"},
        {{"Outro_v005.rpp"}, "Intro_v001"},
        {{"Intro_v011"}, "Intro_v012"},  // a folder counts too
        {{"Intro_v999.rpp"}, "Intro_v1000"},
        {{"Intró_v004.rpp"}, "Intro_v001"},  // only ASCII case is folded
    };
    for (const auto& c : cases) {
        TempDir dir("versions");
        for (const auto& entry : c.entries) {
            // An entry without a dot is made as a folder, which is how "Intro_v011" tests the
            // folder case.
            if (entry.find('.') == std::string::npos) dir.make_dir(entry);
            else dir.write_file(entry, "x");
        }
        EXPECT_EQ(next_version_name(dir.path(), "Intro"), c.expected) << ::testing::PrintToString(c.entries);
    }
    TempDir dir("versions");
    // A folder that does not exist yet counts as an empty one and is no error.
    EXPECT_EQ(next_version_name(dir / "absent", "Intro"), "Intro_v001");
}

TEST(FirstSession, GeneratedSessionsByDaw) {
    TempDir dir("first");
    const fs::path unit = dir / "Sessions" / "01 Intro";

    // Neither "Sessions" nor "01 Intro" exists here, so the call has to create the whole chain of
    // folders.
    const auto rpp = create_initial_session(unit, "Intro", DawKind::Reaper, std::nullopt, 44100);
    ASSERT_TRUE(rpp);
    EXPECT_EQ(rpp->path, unit / "Intro_v001.rpp");
    EXPECT_EQ(rpp->how, "generated");
    const std::string text = TempDir::read_file(rpp->path);
    EXPECT_TRUE(text.starts_with("<REAPER_PROJECT 0.1 \"7.0\" ")) << text;
    EXPECT_TRUE(text.ends_with("\n  TEMPO 120 4 4\n  SAMPLERATE 44100 1 0\n  RECORD_PATH \"Media\" \"\"\n>\n")) << text;
    // The expected ending already holds five line breaks. A count of five therefore proves that
    // the header, whose tail is not compared above, takes up a single line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
    // The same call again finds Intro_v001.rpp in the folder and moves on to the next number
    // instead of overwriting it.
    EXPECT_EQ(create_initial_session(unit, "Intro", DawKind::Reaper, std::nullopt, 48000)->path,
              unit / "Intro_v002.rpp");

    for (DawKind daw : {DawKind::StudioPro, DawKind::Cubase, DawKind::Bitwig}) {
        TempDir own("first-dawproject");
        const auto made = create_initial_session(own.path(), "Blue", daw, std::nullopt, 96000);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->path, own / "Blue_v001.dawproject");
        EXPECT_EQ(made->how, "dawproject");
        // Reading the file back through the project's own reader shows that it is a valid project
        // with one track, not just a file with the right name.
        const ConvProject read = read_dawproject(made->path, own / "media");
        ASSERT_EQ(read.tracks.size(), 1u);
        EXPECT_EQ(read.tracks[0].name, "Audio 1");
        EXPECT_EQ(read.tempo, 120);
    }
    for (DawKind daw : {DawKind::Logic, DawKind::ProTools, DawKind::Resolve, DawKind::Audacity, DawKind::Ardour,
                        DawKind::Ableton, DawKind::FlStudio, DawKind::Audition, DawKind::GarageBand}) {
        TempDir own("first-none");
        // No value means that no session was made; it is not an error.
        EXPECT_EQ(create_initial_session(own / "new", "Blue", daw, std::nullopt, 48000), std::nullopt);
        EXPECT_TRUE(fs::is_directory(own / "new")) << "the folder stays";
        EXPECT_TRUE(fs::is_empty(own / "new"));
    }
}

TEST(FirstSession, TemplatesAreCopiedWithTheirExtension) {
    TempDir dir("first-template");
    const fs::path band = dir.write_file("t/Band.RPP", "template");
    // The DAW passed is Cubase, yet the copy is an .RPP: with a template given, its extension
    // decides, letter case included.
    const auto copy = create_initial_session(dir / "u", "Intro", DawKind::Cubase, band, 48000);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->path, dir / "u" / "Intro_v001.RPP");
    EXPECT_EQ(copy->how, "template");
    EXPECT_EQ(TempDir::read_file(copy->path), "template");

    // A bundle is copied whole; a link inside it is made again, not followed.
    dir.write_file("t/Song.logicx/Resources/ProjectInformation.plist", "plist");
    // Seen from Resources, "../.." is the folder t, which holds the bundle itself. A copy that
    // followed the link would enter the bundle again and again.
    fs::create_directory_symlink("../..", dir / "t/Song.logicx/Resources/loop");
    const auto bundle = create_initial_session(dir / "u", "Intro", DawKind::Logic, dir / "t/Song.logicx", 48000);
    ASSERT_TRUE(bundle);
    // The number is shared across extensions: Intro_v001.RPP from the step above already lies in
    // this folder.
    EXPECT_EQ(bundle->path, dir / "u" / "Intro_v002.logicx");
    EXPECT_EQ(TempDir::read_file(bundle->path / "Resources/ProjectInformation.plist"), "plist");
    EXPECT_TRUE(fs::is_symlink(bundle->path / "Resources/loop"));
    EXPECT_EQ(fs::read_symlink(bundle->path / "Resources/loop"), "../..");

    // std::filesystem treats a name such as ".rpp" as a stem without an extension, so it fails
    // just like "Plain".
    for (const char* name : {"t/Plain", "t/.rpp"}) {
        const fs::path no_extension = dir.write_file(name, "x");
        EXPECT_EQ(error_of([&] { create_initial_session(dir / "v", "Intro", DawKind::Reaper, no_extension, 48000); }),
                  "template has no extension");
    }
    // The target folder is created before the template's extension is checked, so it stays behind
    // after the failure.
    EXPECT_TRUE(fs::is_directory(dir / "v"));
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test. The rest of the message is left open.
    EXPECT_EQ(error_of([&] {
                  copy_dir_all(dir / "t/Gone.rpp", dir / "w.rpp");
              }).rfind("copying " + (dir / "t/Gone.rpp").string() + ": ", 0),
              0u);
}

}  // namespace
}  // namespace tolvane
