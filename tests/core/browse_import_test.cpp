/*
 * Copies files from outside into a project and checks where they land, what they are called and
 * when the import is refused. The target subfolder follows from the file's extension and from
 * whether the project has a 03_Media folder; a taken name gets a number. A list of sources is
 * checked whole before the first copy. The last test covers the paths built from a project file's
 * folder names, which must stay inside the project.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "core/browse/import_files.h"
#include "core/browse/project_paths.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

TEST(SuggestSubfolder, ByKindAndLayout) {
    TempDir plain("plain");
    TempDir media("media");
    media.make_dir("03_Media");
    struct Case {
        const char* file;
        const char* with_media;
        const char* without;
    };
    // Extensions match in either case, and unknown ones go to the general media folder. ".wav"
    // counts as having no extension, since the filesystem library takes a leading dot as part of
    // the stem. Only 03_Media exists in the media layout, so 00_Admin and 01_References are
    // suggested without being there.
    const Case cases[] = {
        {"kick.wav", "03_Media/Audio", "Media"},
        {"KICK.WAV", "03_Media/Audio", "Media"},
        {"take.w64", "03_Media/Audio", "Media"},
        {"groove.MID", "03_Media/MIDI", "Media"},
        {"cut.mov", "03_Media/Picture", "Media"},
        {"brief.pdf", "00_Admin", "References"},
        {"cues.xlsx", "00_Admin", "References"},
        {"mood.heic", "01_References", "References"},
        {"board.PSD", "01_References", "References"},
        {"patch.fxp", "03_Media", "Media"},
        {"README", "03_Media", "Media"},
        {".wav", "03_Media", "Media"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(suggest_subfolder(media.path(), c.file), c.with_media) << c.file;
        EXPECT_EQ(suggest_subfolder(plain.path(), c.file), c.without) << c.file;
    }
    // A file named 03_Media is no media layout.
    TempDir file_layout("file");
    file_layout.write_file("03_Media", "");
    EXPECT_EQ(suggest_subfolder(file_layout.path(), "a.wav"), "Media");
}

class Import : public ::testing::Test {
protected:
    TempDir project{"project"};
    TempDir outside{"outside"};
};

TEST_F(Import, SameFileTwiceGetsANumberedName) {
    // Selects the numbered layout. The Audio folder below it does not exist yet; the first copy
    // has to create it.
    project.make_dir("03_Media");
    const fs::path wav = outside.write_file("Kick.wav", "RIFF");
    const fs::path first = copy_into_folder(project.path(), wav);
    const fs::path second = copy_into_folder(project.path(), wav);
    EXPECT_EQ(first.string(), project.path().string() + "/03_Media/Audio/Kick.wav");
    EXPECT_EQ(second.string(), project.path().string() + "/03_Media/Audio/Kick (2).wav");
    EXPECT_EQ(TempDir::read_file(second), "RIFF");
    EXPECT_EQ(TempDir::read_file(wav), "RIFF");  // the original stays
}

TEST_F(Import, NumbersGoBeforeTheLastExtension) {
    const fs::path dotted = outside.write_file("mix.final.pdf", "a");
    const fs::path bare = outside.write_file("LICENSE", "b");
    // Without 03_Media the PDF goes to References and the file without extension to Media.
    // Numbering starts at 2 and climbs to the first free name: "mix.final.pdf" and "mix.final
    // (2).pdf" are taken, so the copy becomes "mix.final (3).pdf".
    project.write_file("References/mix.final.pdf", "taken");
    project.write_file("References/mix.final (2).pdf", "taken too");
    project.write_file("Media/LICENSE", "taken");
    project.make_dir("Media/LICENSE (2)");  // a folder takes a name too
    EXPECT_EQ(copy_into_folder(project.path(), dotted).filename(), "mix.final (3).pdf");
    EXPECT_EQ(copy_into_folder(project.path(), bare).filename(), "LICENSE (3)");
    // The file that already held the name is not overwritten.
    EXPECT_EQ(TempDir::read_file(project / "References/mix.final.pdf"), "taken");
}

TEST_F(Import, EverySourceIsCheckedBeforeAnythingIsCopied) {
    const fs::path a = outside.write_file("a.wav", "a");
    const fs::path c = outside.write_file("c.wav", "c");
    const std::string missing = (outside / "b.wav").string();
    // Every list begins with a good file, so an import that copied as it went would leave a.wav
    // behind. The bad source is in the middle, at the end, a folder, or the root.
    const struct {
        std::vector<std::string> sources;
        std::string error;
    } cases[] = {
        {{a.string(), missing, c.string()}, missing + " is not a file"},
        {{a.string(), c.string(), missing}, missing + " is not a file"},
        {{a.string(), outside.path().string()}, outside.path().string() + " is not a file"},
        {{a.string(), "/"}, "/ is not a file"},
    };
    for (const auto& k : cases) {
        try {
            import_into_project(project.path(), k.sources);
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "a missing file was imported";
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), k.error);
        }
        // The Media folder is created only on the way to a copy, so its absence shows that nothing
        // was copied.
        EXPECT_FALSE(fs::exists(project / "Media")) << k.error;
    }
    // The same good files now go in, returned in the order given. The plain names, without "(2)",
    // also show that the refused imports left nothing behind.
    EXPECT_EQ(import_into_project(project.path(), {a.string(), c.string()}),
              (std::vector<fs::path>{project / "Media/a.wav", project / "Media/c.wav"}));

    try {
        copy_into_folder(project.path(), outside.path());
        FAIL() << "a folder was imported";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), outside.path().string() + " is not a file");
    }
    EXPECT_TRUE(import_into_project(project.path(), {}).empty());
}

TEST_F(Import, FolderThatCannotBeCreatedIsTheSystemsError) {
    // A plain file occupies the name of the folder a .wav would go to, so creating that folder has
    // to fail.
    project.write_file("Media", "a file where the folder should be");
    const fs::path a = outside.write_file("a.wav", "a");
    try {
        copy_into_folder(project.path(), a);
        FAIL();
    } catch (const Error& e) {
        // A single link in the chain means the system's message arrives without further context
        // wrapped around it.
        EXPECT_EQ(e.chain().size(), 1u);
        EXPECT_NE(e.text().find("os error"), std::string::npos) << e.text();
    }
}

TEST(ProjectPaths, FoldersFromProjectFilesStayInside) {
    ProjectMeta meta;
    const fs::path dir = "/lib/Night";
    struct Case {
        const char* sessions;
        const char* unit;
        const char* refusal;  // a part of the message, or nullptr when accepted
    };
    // Backslashes, drive letters and network paths are refused on every platform, not only where
    // they have a meaning. "Sessions/../.." is refused because its first step back only returns to
    // the project and the second leaves it. An empty sessions folder is accepted, but an empty
    // unit folder is not.
    const Case cases[] = {
        {"Sessions", "01 Intro", nullptr},
        {"", "01 Intro", nullptr},
        {"Work/Sessions", "01 Intro", nullptr},
        {"..", "01 Intro", "climbs out of the project folder"},
        {"Sessions/../..", "01 Intro", "climbs out of the project folder"},
        {"..\\..\\Windows", "01 Intro", "climbs out of the project folder"},
        {"/etc", "01 Intro", "is a full path"},
        {"C:\\Audio", "01 Intro", "is a full path"},
        {"\\\\server\\share", "01 Intro", "is a full path"},
        {"Sessions", "../../x", "climbs out of the project folder"},
        {"Sessions", "/tmp/x", "is a full path"},
        {"Sessions", "", "has no folder name"},
    };
    for (const auto& c : cases) {
        meta.sessions_folder = c.sessions;
        if (!c.refusal) {
            EXPECT_NO_THROW(unit_folder_path(dir, meta, c.unit)) << c.sessions << " " << c.unit;
            continue;
        }
        try {
            unit_folder_path(dir, meta, c.unit);
            ADD_FAILURE() << c.sessions << " " << c.unit << " was accepted";
        } catch (const Error& e) {
            EXPECT_NE(e.text().find(c.refusal), std::string::npos) << e.text();
        }
    }
    meta.sessions_folder = "Sessions";
    EXPECT_EQ(unit_folder_path(dir, meta, "01 Intro"), fs::path("/lib/Night/Sessions/01 Intro"));
    meta.sessions_folder = "";
    // An empty sessions folder stands for the project folder itself.
    EXPECT_EQ(sessions_folder_path(dir, meta), dir);
    meta.sessions_folder = "../Elsewhere";
    try {
        // The sessions folder is refused when asked for on its own too, not only as part of a
        // unit's path.
        sessions_folder_path(dir, meta);
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(),
                  "The sessions folder \"../Elsewhere\" in this project's project.json climbs out of the project "
                  "folder with \"..\". Correct `sessionsFolder` in .tolvane/project.json.");
    }
}

}  // namespace
}  // namespace tolvane
