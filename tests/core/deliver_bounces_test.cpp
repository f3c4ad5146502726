// Bounce discovery over a project tree built on disk, and the deliverables
// folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "core/deliver/bounce_finder.h"
#include "tests/fixtures/audio_bytes.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

// A WAV header of one second of 48 kHz 24-bit stereo.
std::string wav_header() {
    // Only the data chunk's size is written, no samples follow: 48000 frames × 2 channels × 3
    // bytes = 288000, so the one second that HeaderFieldsAndTimes expects can come from the header
    // alone.
    return testing::riff_form(
        "RIFF", Bytes().chunk_le("fmt ", testing::wave_fmt(1, 2, 48000, 24)).text("data").le32(288000).str());
}

// gtest builds a fresh fixture for each test, so a test may change project, units or a unit's
// folder without touching the next one.
class BounceTest : public ::testing::Test {
protected:
    TempDir dir{"bounces"};
    fs::path project = dir / "Night Drive Project";
    std::vector<BounceUnit> units = {{"01", "Night Drive", "01 Night Drive"}, {"02", "Sunrise", "02 Sunrise"}};
    // Goes up one second per file, so no two files tie by accident and the newest-first lists
    // below are the reverse of the order of creation.
    std::int64_t next_time = 1'700'000'000;

    // A file under the project with a modification time later than the last.
    fs::path file(const std::string& relative, const std::string& content = "") {
        const fs::path p = dir.write_file(project / relative, content);
        set_time(p, next_time++);
        return p;
    }
    static void set_time(const fs::path& p, std::int64_t secs) {
        // The file clock's epoch is not fixed by the standard, so Unix seconds go through from_sys
        // rather than being used as a raw count.
        fs::last_write_time(p,
                            fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(secs))));
    }

    // unit → "name kind stem" per found file, in the order found.
    std::map<std::string, std::vector<std::string>> summary() {
        std::map<std::string, std::vector<std::string>> out;
        // A unit without bounces gets no entry, so at() on the result throws, and the test fails,
        // when nothing was found for it.
        for (const auto& [unit, list] : find_bounces(project, project, units)) {
            for (const auto& b : list) {
                // Paths are made relative by text alone, so a file reached through a link keeps
                // the link's name. An example is "Renders/Night Drive v3.wav mix"; a stem name is
                // added only when there is one.
                out[unit].push_back(fs::path(b.path).lexically_relative(project).string() + " " +
                                    std::string(source_kind_key(b.kind)) + (b.stem ? " " + *b.stem : ""));
            }
        }
        return out;
    }
};

TEST_F(BounceTest, FindsKindsUnitsAndStemNames) {
    // Lying in a Stems folder below a bounce folder makes it a stem; the unit's name is cut off,
    // leaving "Bass".
    file("Bounces/Stems/Night Drive Bass.wav");
    file("Renders/Night Drive v3.wav");
    // A stem by its file name; no part name is left beside the unit's, so the whole name without
    // extension is expected.
    file("Renders/Night Drive Stems 2.wav");
    // The extension counts in capitals too, while the hidden file and the .m4a after it are left
    // out.
    file("Renders/Night Drive.WAV");
    file("Renders/.Night Drive.wav");
    file("Renders/Night Drive.m4a");
    // The file name says nothing about the unit here; the unit's own folder decides, as the folder
    // named after it does for the next file.
    file("01 Night Drive/Bounces/final.wav");
    file("Mixes/Night Drive/master.wav");
    // Three levels below the project's bounce folder is the deepest that counts; the next file,
    // one folder further down, is left out.
    file("Bounces/a/b/Night Drive.wav");
    file("Bounces/a/b/c/Night Drive.wav");
    file("Bounces/Reference.wav");
    // Left out although the file carries a unit's name: the folder is not taken as a place for
    // bounces. The same goes for the Stems folder directly under the project.
    file("Final Delivery Mix/Night Drive.wav");
    file("Stems/Night Drive Keys.wav");
    // The word "stem" marks it without a Stems folder, and the number before the part is dropped,
    // giving "Kick".
    file("Exports/Sunrise_stem 02 Kick.flac");
    // Matches "Night Drive" without the space; the extra word "pad" alone doesn't make it a stem.
    file("Exports/NightDrive pad.aiff");
    // The part name is recased, so "Bass DI" is expected as "Bass Di".
    file("Exports/Stems/Night Drive Bass DI.mp3");
    file("Exports/Stems/Night Drive Keys.rf64");
    const auto found = summary();
    // Newest first.
    EXPECT_EQ(found.at("Night Drive"), (std::vector<std::string>{
                                           "Exports/Stems/Night Drive Keys.rf64 stem Keys",
                                           "Exports/Stems/Night Drive Bass DI.mp3 stem Bass Di",
                                           "Exports/NightDrive pad.aiff mix",
                                           "Bounces/a/b/Night Drive.wav mix",
                                           "Mixes/Night Drive/master.wav mix",
                                           "01 Night Drive/Bounces/final.wav mix",
                                           "Renders/Night Drive.WAV mix",
                                           "Renders/Night Drive Stems 2.wav stem Night Drive Stems 2",
                                           "Renders/Night Drive v3.wav mix",
                                           "Bounces/Stems/Night Drive Bass.wav stem Bass",
                                       }));
    EXPECT_EQ(found.at("Sunrise"), (std::vector<std::string>{"Exports/Sunrise_stem 02 Kick.flac stem Kick"}));
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(BounceTest, HeaderFieldsAndTimes) {
    const fs::path wav = file("Bounces/Night Drive.wav", wav_header());
    file("Bounces/Night Drive.flac", "fLaC");
    // The WAV was written first and would be listed last; the later time moves it to found[0],
    // ahead of the FLAC.
    set_time(wav, 1'800'000'000);
    const auto found = find_bounces(project, project, units).at("Night Drive");
    ASSERT_EQ(found.size(), 2u);
    // Comparing the whole text also fixes the order of the keys and that a mix writes its stem as
    // null rather than leaving it out.
    EXPECT_EQ(
        Json(found[0]).dump(),
        R"J({"path":")J" + wav.string() +
            R"J(","name":"Night Drive.wav","modified":1800000000,"kind":"mix","stem":null,"sampleRate":48000,"channels":2,"bits":24,"seconds":1.0})J");
    EXPECT_EQ(found[1].name, "Night Drive.flac");
    // Four bytes of marker hold no format, yet the file is still listed. The optionals are tested
    // for presence, so a reported zero would fail as well.
    EXPECT_FALSE(found[1].sample_rate || found[1].channels || found[1].bits || found[1].seconds);
}

TEST_F(BounceTest, AFolderReachedTwiceListsItsFilesOnce) {
    units[0].folder = "01 Night Drive Mix";  // also a project-level bounce folder
    file("01 Night Drive Mix/Bounces/take.wav");
    file("01 Night Drive Mix/Bounces/other.wav");
    file("01 Night Drive Mix/Sessions/audio/x/deep.wav");  // level 4 from the unit folder
    file("01 Night Drive Mix/Sessions/loop.wav");
    const auto found = summary().at("Night Drive");
    // Comparing whole lists catches a path listed twice. deep.wav is missing for its depth, and
    // loop.wav counts though no bounce folder name lies between it and the unit's folder.
    EXPECT_EQ(found, (std::vector<std::string>{"01 Night Drive Mix/Sessions/loop.wav mix",
                                               "01 Night Drive Mix/Bounces/other.wav mix",
                                               "01 Night Drive Mix/Bounces/take.wav mix"}));
}

TEST_F(BounceTest, ADuplicateIsDroppedAlsoWhenOthersShareItsTime) {
    units[0].folder = "01 Night Drive Mix";
    const fs::path take = file("01 Night Drive Mix/Bounces/take.wav");
    const fs::path other = file("01 Night Drive Mix/Bounces/other.wav");
    // With equal times, sorting does not bring the two copies of a path together, so dropping only
    // neighbours that are equal would leave four entries.
    set_time(take, 1'600'000'000);
    set_time(other, 1'600'000'000);
    // Found as take, other, take, other (or other, take, other, take): the
    // equal times keep that order, and each path stays once, first found.
    const auto found = find_bounces(project, project, units).at("Night Drive");
    ASSERT_EQ(found.size(), 2u);
    // Which file comes first depends on the directory listing, so the test asks only that the two
    // differ.
    EXPECT_NE(found[0].path, found[1].path);
}

TEST_F(BounceTest, SameTimesKeepTheOrderFound) {
    const fs::path a = file("Bounces/Night Drive a.wav");
    const fs::path b = file("Renders/Night Drive b.wav");
    set_time(a, 1'600'000'000);
    set_time(b, 1'600'000'000);
    // Project folders are searched in listing order; find that order.
    std::vector<std::string> listing;
    // The order of a directory listing is unspecified, so the test reads it instead of assuming
    // that Bounces comes before Renders.
    for (const auto& e : fs::directory_iterator(project)) listing.push_back(e.path().filename().string());
    const bool bounces_first =
        std::find(listing.begin(), listing.end(), "Bounces") < std::find(listing.begin(), listing.end(), "Renders");
    const auto found = find_bounces(project, project, units).at("Night Drive");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, bounces_first ? "Night Drive a.wav" : "Night Drive b.wav");
}

TEST_F(BounceTest, LinksInsideAreNotFollowedButALinkedBounceFolderIs) {
    const fs::path outside = dir.write_file("elsewhere/Night Drive.wav", "");
    dir.make_dir(project / "Bounces");
    fs::create_symlink(outside, project / "Bounces/Night Drive link.wav");
    fs::create_directory_symlink(dir / "elsewhere", project / "Bounces/linked folder");
    // The same target is linked three ways: as a file, as a folder inside Bounces, and here as the
    // bounce folder itself. Only this last way may deliver it, under the path through Renders.
    fs::create_directory_symlink(dir / "elsewhere", project / "Renders");
    const auto found = summary().at("Night Drive");
    EXPECT_EQ(found, (std::vector<std::string>{"Renders/Night Drive.wav mix"}));
}

TEST_F(BounceTest, UnreadableOrMissingFoldersGiveNothing) {
    // A missing project gives an empty result, not an exception.
    EXPECT_TRUE(find_bounces(dir / "missing", dir / "missing", units).empty());
    file("Bounces/Night Drive.wav");
    // A bounce exists here, but without units there is nothing to file it under.
    EXPECT_TRUE(find_bounces(project, project, {}).empty());
}

// An album named like its title track, the title track second: each
// bounce is filed under the track it is named after, and a bounce named
// after none is not filed under the title track for lying in its album.
TEST_F(BounceTest, TheAlbumFolderNamedLikeATrackTakesNoOtherTracksBounces) {
    // Must be set before the first file() call, since file() and summary() both build on project.
    project = dir / "Afterglow";
    units = {{"01", "Daybreak", "01 Daybreak"},
             {"02", "Afterglow", "02 Afterglow"},
             {"03", "Neon Rain", "03 Neon Rain"},
             {"04", "Paper Hearts", "04 Paper Hearts"}};
    file("Bounces/Daybreak.wav");
    file("Bounces/Neon Rain.wav");
    file("Bounces/Afterglow.wav");
    file("Bounces/Stems/Paper Hearts Bass.wav");
    file("Bounces/Paper Hearts.wav");
    // Named after no track; only the album folder above it matches one, so it must be absent from
    // the result.
    file("Bounces/rough mix.wav");
    // The file's name wins over the track folder it lies in: filed under Afterglow, not Neon Rain.
    file("03 Neon Rain/Renders/Afterglow reprise.wav");
    // A track's folder inside Bounces does count, unlike the album folder of the same name above
    // it.
    file("Bounces/Afterglow/print 2.wav");
    const auto found = summary();
    // The whole map is compared, so a bounce filed under a second track as well would fail too.
    EXPECT_EQ(found,
              (std::map<std::string, std::vector<std::string>>{
                  {"Daybreak", {"Bounces/Daybreak.wav mix"}},
                  {"Afterglow",
                   {"Bounces/Afterglow/print 2.wav mix", "03 Neon Rain/Renders/Afterglow reprise.wav mix",
                    "Bounces/Afterglow.wav mix"}},
                  {"Neon Rain", {"Bounces/Neon Rain.wav mix"}},
                  {"Paper Hearts", {"Bounces/Paper Hearts.wav mix", "Bounces/Stems/Paper Hearts Bass.wav stem Bass"}},
              }));
}

TEST_F(BounceTest, DeliverablesFolder) {
    // Nothing has been created under the project yet, so this is the fallback name.
    EXPECT_EQ(deliverables_dir(project), project / "Deliverables");
    dir.make_dir(project / "Mixes");
    // Starts like a deliverables folder but is a plain file, so it must not be chosen.
    dir.write_file(project / "deliver notes.txt", "a file, not a folder");
    dir.make_dir(project / "Client Deliveries");
    EXPECT_EQ(deliverables_dir(project), project / "Client Deliveries");
    // Asking for the folder doesn't create it.
    EXPECT_FALSE(fs::exists(project / "Deliverables"));
    EXPECT_EQ(deliverables_dir(dir / "missing"), dir / "missing" / "Deliverables");
}

}  // namespace
}  // namespace tolvane
