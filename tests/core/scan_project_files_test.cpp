// project.json reading and writing, the folder tip, and project_folders.
#include <fstream>

#include <gtest/gtest.h>

#include "base/error.h"
#include "core/index/projects.h"
#include "core/scan/folder_meta.h"
#include "core/scan/project_folders.h"
#include "core/scan/project_marker.h"
#include "tests/core/scan_test_support.h"

using namespace tolvane;
using namespace tolvane::testing;
namespace fs = std::filesystem;

namespace {

// Returns an empty string when nothing was thrown, which fails the prefix checks below. Exceptions
// of other types pass through and fail the test.
std::string error_text(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& e) {
        return e.text();
    }
    return "";
}

TEST(ProjectJson, ReadingNamesTheFileAndTheReason) {
    TempDir dir("marker");
    const fs::path file = dir / "P/.tolvane/project.json";
    // Only the start of the message is compared, because the reason after it comes from a lower
    // layer.
    EXPECT_TRUE(error_text([&] { read_project_meta(dir / "P"); }).starts_with("reading " + file.string() + ": "));

    // The text begins with a complete, valid record, so this fails only if the reader insists that
    // nothing follows the JSON value.
    LibraryBuilder(dir.path())
        .file("P/.tolvane/project.json", project_meta_pretty(sample_project_meta("id-1", "P")) + "\n}x");
    EXPECT_TRUE(error_text([&] { read_project_meta(dir / "P"); }).starts_with("parsing " + file.string() + ": "));
}

TEST(ProjectJson, WritingCreatesTheMarkerAndReadsBackEqual) {
    TempDir dir("marker");
    fs::create_directories(dir / "P");
    ProjectMeta meta = sample_project_meta("id-2", "Night");
    meta.units.push_back({"01", "Intro", "Writing", "01 Intro"});
    meta.layout = "adopted";
    write_project_meta(dir / "P", meta);
    EXPECT_TRUE(holds_project_marker(dir / "P"));
    EXPECT_EQ(read_project_meta(dir / "P"), meta);
    EXPECT_EQ(TempDir::read_file(project_json_path(dir / "P")), project_meta_pretty(meta));
    EXPECT_FALSE(fs::exists(dir / "P/desktop.ini"));  // no folder tip file on Linux

    // A link or a folder named project.json is no marker.
    fs::create_directories(dir / "Q/.tolvane/project.json");
    EXPECT_FALSE(holds_project_marker(dir / "Q"));
    fs::create_directories(dir / "R/.tolvane");
    // The link leads to a valid project.json, so a check that followed links would wrongly accept
    // this folder.
    fs::create_symlink(project_json_path(dir / "P"), project_json_path(dir / "R"));
    EXPECT_FALSE(holds_project_marker(dir / "R"));
}

TEST(FolderTip, PartsFollowTheRecord) {
    // Every optional part is set here. The client is trimmed and takes the place of the name,
    // twelve units labelled Song become "12 songs", 44100 becomes "44.1 kHz", and the status is
    // put in lower case.
    ProjectMeta full = sample_project_meta("id", "Night");
    full.kind = "Album";
    full.client = "  Client X ";
    full.unit_label = "Song";
    for (int i = 0; i < 12; ++i) full.units.push_back({});
    full.sample_rate = 44100;
    full.bit_depth = 24;
    full.loudness = "-14 LUFS";
    full.due = "2025-03-05";
    full.status = "On hold";

    ProjectMeta plain = sample_project_meta("id", "Demo");
    plain.client = "";

    ProjectMeta odd = plain;
    // Carriage return and line feed each become a space, hence the two spaces in the expected tip.
    // A single unit keeps the singular, "1 cue", and a due text that is no date is shown as
    // written.
    odd.name = "Line\r\nbreak";
    odd.units.push_back({});
    odd.unit_label = "Cue";
    odd.sample_rate = 88200;
    odd.due = "next Friday";
    odd.status = "active";

    ProjectMeta dated = plain;
    // An empty kind or status still takes its place between the separators, which explains the
    // leading and the doubled dots below. The time after the due date is dropped.
    dated.kind = "";
    dated.sample_rate = 48000;
    dated.due = "2025-03-05T12:00";
    dated.status = "";

    const std::pair<ProjectMeta, std::string> cases[] = {
        {full,
         "Album for Client X · 12 songs · 44.1 kHz · 24-bit · -14 LUFS · due 5 Mar 2025 · on hold · Tolvane "
         "project"},
        {plain, "Music · Demo · Tolvane project"},
        {odd, "Music · Line  break · 1 cue · 88.2 kHz · due next Friday · active · Tolvane project"},
        {dated, " · Demo · 48 kHz · due 5 Mar 2025 ·  · Tolvane project"},
    };
    for (const auto& [meta, tip] : cases) EXPECT_EQ(folder_tip_text(meta), tip);

    ProjectMeta bad_date = plain;
    // The form is right but February has no 30th, so the text is kept instead of being turned into
    // another day.
    bad_date.due = "2025-02-30";
    EXPECT_EQ(folder_tip_text(bad_date), "Music · Demo · due 2025-02-30 · Tolvane project");
}

TEST(ProjectFolders, TwoLevelsSortedByBytesWithoutHiddenAndSessionsFolders) {
    ScanFixture f;
    const fs::path project = f.lib.project("P", sample_project_meta("p-1", "P"));
    // Only the top-level "Sessions" is left out: "sessions" differs in case and "Bounces/Sessions"
    // lies deeper, so both stay. "alpha/deep/deeper" is a third level and is cut off.
    for (const char* folder : {"Audio", "Sessions", "sessions", "Bounces/Mixes", "Bounces/.cache", "Bounces/Sessions",
                               "Zeta", "alpha/deep/deeper"}) {
        f.lib.folder(fs::path("P") / folder);
    }
    f.lib.file("P/notes.txt");
    upsert_project(f.db, project.string(), sample_project_meta("p-1", "P"), 1);

    // Byte order puts capitals before small letters, so "Zeta" comes ahead of "alpha".
    const std::vector<std::string> expected = {"Audio", "Bounces", "Bounces/Mixes", "Bounces/Sessions",
                                               "Zeta",  "alpha",   "alpha/deep",    "sessions"};
    EXPECT_EQ(project_folders(f.db, "p-1"), expected);
    EXPECT_EQ(error_text([&] { project_folders(f.db, "nope"); }), "Project not found");

    // The project is still in the index but its folder is gone, which gives an empty list, unlike
    // an unknown id, which throws.
    fs::remove_all(project);
    EXPECT_TRUE(project_folders(f.db, "p-1").empty());
}

}  // namespace
