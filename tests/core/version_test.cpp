/*
 * Checks how a stem is split into base name and version number, how a versioned name is put
 * together, and how the next version is picked from what a folder holds. The string functions are
 * tried on fixed inputs, the folder ones through a fixture with a temporary folder and a source
 * file. next_version_path copies the source to the name it picks, so its result counts in later
 * calls and the order of calls within a test matters. Failures arrive as Error, compared by text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "core/model/version.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
namespace fs = std::filesystem;

// A version is a separator (blank, dash or underscore), a v in either case and one to four digits
// at the very end of the stem. If no base would be left, as in "_v003", the whole stem stays the
// base.
TEST(SplitVersion, BaseAndNumber) {
    struct Case {
        const char* stem;
        const char* base;
        std::optional<std::uint32_t> version;
    };
    // The last marker alone is cut: "Song v1 _v2" gives "Song v1" and 2. Blanks, dots and
    // separators before it go too, so "My Song. -_v0" becomes "My Song". Outer blanks, Unicode
    // ones included, are trimmed even without a version, and a byte that is not valid UTF-8
    // becomes U+FFFD.
    const Case cases[] = {
        {"Song_v003", "Song", 3},
        {"Song - V12", "Song", 12},
        {"Song v2.5", "Song v2.5", std::nullopt},
        {"_v003", "_v003", std::nullopt},
        {"Song_v00012", "Song_v00012", std::nullopt},
        {"Mix final", "Mix final", std::nullopt},
        {"Song_v9999", "Song", 9999},
        {"Song_v10000", "Song_v10000", std::nullopt},
        {"Song v1 _v2", "Song v1", 2},
        {"My Song. -_v0", "My Song", 0},
        {"  Song \u00a0_v7", "Song", 7},
        {"  Mix \u3000", "Mix", std::nullopt},
        {"Songv3", "Songv3", std::nullopt},
        {"", "", std::nullopt},
        // Arabic-Indic digits are digits to the pattern, but no number is read.
        {"Song_v\u0661\u0662", "Song", std::nullopt},
        {"Song_v1\u0662", "Song", std::nullopt},
        {"Bad\xff_v4", "Bad\xEF\xBF\xBD", 4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_version(c.stem), (VersionSplit{c.base, c.version})) << c.stem;
    }
}

TEST(SplitVersion, SafeFromManyThreads) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // A missing version also differs from 42, so a failed match counts as wrong too.
                if (split_version("Take_v042").version != 42u) ++wrong;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong, 0);
}

// Three is a minimum width, not a limit: 12 is padded to 012, 1000 stays whole. An empty extension
// adds no dot.
TEST(VersionNames, AtLeastThreeDigits) {
    EXPECT_EQ(version_file_name("Song", 1, "rpp"), "Song_v001.rpp");
    EXPECT_EQ(version_file_name("Song", 1000, "RPP"), "Song_v1000.RPP");
    EXPECT_EQ(version_file_name("Song", 10000, "rpp"), "Song_v10000.rpp");
    EXPECT_EQ(version_file_name("Song", 12, ""), "Song_v012");
}

// tmp must be declared before source, whose initializer writes into it. The source has a folder of
// its own, so it is not among the entries counted in the tests.
class NextVersion : public ::testing::Test {
protected:
    tolvane::testing::TempDir tmp{"versions"};
    fs::path source = tmp.write_file("source/snapshot.rpp", "<REAPER_PROJECT>");
};

TEST_F(NextVersion, CountsEveryEntryOfAnyCaseAndExtension) {
    fs::path ref = tmp.write_file("p/Song_v001.rpp", "1");
    tmp.write_file("p/Song_v007.rpp-bak", "7");
    tmp.write_file("p/song_v003.wav", "3");
    tmp.make_dir("p/SONG v005 Audio");  // not a version: the name goes on after the number
    tmp.make_dir("p/Song-V006");        // folders count too
    tmp.write_file("p/Songs_v050.rpp", "other base");
    tmp.write_file("p/Sóng_v040.rpp", "other base");

    // The entries that count carry 1, 7, 3 and 6, so the highest is 7 and the copy gets 8. Base
    // spelling and extension come from the reference.
    fs::path made = next_version_path(source, ref);
    EXPECT_EQ(made, tmp / "p/Song_v008.rpp");
    EXPECT_EQ(tolvane::testing::TempDir::read_file(made), "<REAPER_PROJECT>");

    // The copy just made now counts, hence 9, although no wav file has that number.
    auto [path, number] = next_version_path_with_ext(ref, "wav");
    EXPECT_EQ(path, tmp / "p/Song_v009.wav");
    EXPECT_EQ(number, 9u);
}

TEST_F(NextVersion, MixedSeparatorsAndAReferenceWithoutVersion) {
    fs::path ref = tmp.write_file("a/Song v9.rpp", "");
    tmp.write_file("a/Song-v10.rpp", "");
    // Numbers are compared as numbers: 10 beats 9, though "v9" sorts after "v10" as text. The new
    // name has an underscore whatever the separators found.
    EXPECT_EQ(next_version_path(source, ref), tmp / "a/Song_v011.rpp");

    // With no numbered entry the count starts from 0, giving 1; the second call then finds that
    // copy and gives 2.
    fs::path plain = tmp.write_file("b/Song.RPP", "");
    EXPECT_EQ(next_version_path(source, plain), tmp / "b/Song_v001.RPP");
    EXPECT_EQ(next_version_path(source, plain), tmp / "b/Song_v002.RPP");

    // A reference that does not exist still names the folder and base.
    EXPECT_EQ(next_version_path_with_ext(tmp / "c/Idea_v004.als", "als").second, 1u);
    fs::path bundle = tmp.make_dir("d/Demo_v002.logicx");
    EXPECT_EQ(next_version_path_with_ext(bundle, "logicx").first, tmp / "d/Demo_v003.logicx");
}

TEST_F(NextVersion, FiveDigitNumbersNoLongerCount) {
    fs::path ref = tmp.write_file("p/Song_v9999.rpp", "");
    // 9999 + 1 gives 10000, whose five digits are not read as a version. The highest stays 9999,
    // so the next call arrives at the same name and must fail.
    EXPECT_EQ(next_version_path(source, ref), tmp / "p/Song_v10000.rpp");
    try {
        next_version_path(source, ref);
        FAIL() << "second copy did not fail";
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), (tmp / "p/Song_v10000.rpp").string() + " already exists");
    }
    EXPECT_EQ(tolvane::testing::TempDir::read_file(tmp / "p/Song_v10000.rpp"), "<REAPER_PROJECT>");
}

TEST_F(NextVersion, NeverOverwritesAndCreatesNothingOnFailure) {
    // A dangling link holds the next name (five digits do not count): it is
    // taken, and never followed.
    fs::path last = tmp.write_file("q/Song_v9999.rpp", "");
    fs::create_symlink(tmp / "q/elsewhere.rpp", tmp / "q/Song_v10000.rpp");
    try {
        next_version_path(source, last);
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(e.text().find("Song_v10000.rpp already exists"), std::string::npos) << e.text();
    }
    EXPECT_FALSE(fs::exists(tmp / "q/elsewhere.rpp"));

    fs::path ref = tmp.write_file("p/Song_v001.rpp", "");
    EXPECT_THROW(next_version_path(tmp / "missing.rpp", ref), Error);
    // symlink_status does not follow links, so even a dangling link left under this name would be
    // noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "p/Song_v002.rpp")));

    // Racing callers in one folder: each copy gets its own name or fails; none is overwritten.
    std::vector<std::thread> threads;
    std::atomic<int> made{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            try {
                next_version_path(source, ref);
                ++made;
            } catch (const Error&) {
            }
        });
    }
    for (auto& t : threads) t.join();
    int files = 0;
    for (const auto& e : fs::directory_iterator(tmp / "p")) files += e.path().filename() != "Song_v001.rpp";
    // An overwritten copy would make fewer files than successes, and a leftover from a failed call
    // would make more.
    EXPECT_EQ(files, made.load());
    EXPECT_GE(made, 1);
}

TEST_F(NextVersion, NoFolder) {
    for (const char* ref : {"/", ""}) {
        try {
            next_version_path(source, ref);
            FAIL() << ref;
        } catch (const Error& e) {
            EXPECT_EQ(e.text(), "No folder");
        }
    }
    // A bare name's folder is the empty path, which cannot be listed.
    try {
        next_version_path(source, "Song_v001.rpp");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
    }
    // Here the unlistable folder is no error but counts as holding no versions. The number comes
    // from the listing, not from the reference, so v001 leads to 1 rather than 2.
    auto [path, number] = next_version_path_with_ext("Song_v001.rpp", "wav");
    EXPECT_EQ(path, fs::path("Song_v001.wav"));
    EXPECT_EQ(number, 1u);

    try {
        next_version_path(source, tmp / "absent/Song.rpp");
        FAIL();
    } catch (const Error& e) {
        EXPECT_EQ(e.text(), "No such file or directory (os error 2)");
    }
}
