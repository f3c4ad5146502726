// Creating a project from a template, on disk and in the index.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "core/index/projects.h"
#include "core/scan/project_marker.h"
#include "core/templates/project_creation.h"
#include "tests/fixtures/temp_dir.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::error_of;
using testing::TempDir;

// Noon on 1 July 2026, UTC: the same year in every time zone.
const SystemTime kIn2026 = std::chrono::sys_days{std::chrono::year{2026} / 7 / 1} + std::chrono::hours{12};

// Each test gets a new fixture, so folders taken in one test do not change the names given in
// another. The order of the members matters: the clock is fixed before the rest is built, and the
// folder for the index exists before the database opens in it. Destruction runs the other way, so
// the database goes before its folder.
class ProjectCreation : public ::testing::Test {
protected:
    // The shared starting point leads to the folder Ada/Blue in the library. Units, DAW, formats
    // and dates stay unset, so each test sets just the values it is about.
    CreateProjectInput input(std::string template_id = "music-album") const {
        CreateProjectInput in;
        in.root = library.path().string();
        in.template_id = std::move(template_id);
        in.name = "Blue";
        in.client = "Ada";
        return in;
    }
    CreatedProject create(const CreateProjectInput& in) { return create_project(db, templates, in); }

    ScopedClockOverride clock{kIn2026};
    TempDir library{"create-library"};
    TempDir data{"create-index"};
    Database db = open_index_db(data / "index.sqlite");
    std::vector<Template> templates = builtin_templates();
};

TEST_F(ProjectCreation, AnAlbumWithUnitsAndReaperSessions) {
    CreateProjectInput in = input();
    // Names are trimmed and empty ones are dropped before numbering. Outro is fourth in this list
    // but gets number 03, and " Blue " gives the folder "02 Blue" without stray spaces.
    in.units = {"Intro", " Blue ", "", "Outro"};
    in.daw = "reaper";
    const CreatedProject created = create(in);
    const fs::path project = library / "Ada" / "Blue";
    EXPECT_EQ(created.path, project.string());
    for (const char* folder : {"Sessions", "Media", "References", "Bounces", "Deliverables"}) {
        EXPECT_TRUE(fs::is_directory(project / folder)) << folder;
    }
    for (const char* file :
         {"Sessions/01 Intro/Intro_v001.rpp", "Sessions/02 Blue/Blue_v001.rpp", "Sessions/03 Outro/Outro_v001.rpp"}) {
        EXPECT_TRUE(fs::is_regular_file(project / file)) << file;
    }
    // The record is read back from the project folder, so these checks cover what was written to
    // disk and not what the call kept in memory.
    const ProjectMeta meta = read_project_meta(project);
    EXPECT_EQ(meta.id, created.id);
    EXPECT_EQ(meta.id.size(), 36u);
    EXPECT_EQ(meta.kind, "Album");
    EXPECT_EQ(meta.status, "Active");
    // The input gives neither rate nor depth. The depth comes from the template, since a template
    // without one leaves it empty, while 48000 would also be the fallback for the rate.
    EXPECT_EQ(meta.sample_rate, 48000u);
    EXPECT_EQ(meta.bit_depth, 24);
    EXPECT_EQ(meta.frame_rate, std::nullopt);
    EXPECT_EQ(meta.loudness, std::nullopt);
    EXPECT_EQ(meta.template_id, "music-album");
    EXPECT_EQ(meta.unit_label, "Track");
    EXPECT_EQ(meta.sessions_folder, "Sessions");
    EXPECT_EQ(meta.daw, "reaper");
    EXPECT_EQ(meta.due, std::nullopt);
    EXPECT_EQ(meta.notes, "");
    EXPECT_EQ(meta.units, (std::vector<Unit>{{"01", "Intro", "Writing", "01 Intro"},
                                             {"02", "Blue", "Writing", "02 Blue"},
                                             {"03", "Outro", "Writing", "03 Outro"}}));
    // The index must hold the same record as the folder, under the path that the call returned.
    const auto indexed = project_by_id(db, created.id);
    ASSERT_TRUE(indexed);
    EXPECT_EQ(indexed->first, project.string());
    EXPECT_EQ(indexed->second, meta);
}

TEST_F(ProjectCreation, ATakenFolderGetsTheYearThenANumber) {
    // Each round creates a real folder, which makes the name taken for the next. The year is tried
    // first, and only then a number, which starts at 2 and goes after the year.
    const std::vector<std::string> expected = {"Blue", "Blue (2026)", "Blue (2026) (2)", "Blue (2026) (3)"};
    for (const auto& name : expected) EXPECT_EQ(fs::path(create(input()).path), library / "Ada" / name);
    CreateProjectInput spaced = input();
    // Spaces and tabs around the client are cut before the folder is chosen, so no second client
    // folder appears, and the stored name is the trimmed one as well.
    spaced.client = "  Ada\t";
    const CreatedProject created = create(spaced);
    EXPECT_EQ(fs::path(created.path).parent_path(), library / "Ada");
    EXPECT_EQ(read_project_meta(created.path).client, "Ada");
}

TEST_F(ProjectCreation, UnitNumbersFollowTheTemplate) {
    // Each pair holds a template and the expected folder of its second unit. The template's
    // numbering style sets the prefix, as in "1M" for a film score or "Ch" for an audiobook,
    // followed by a number of at least two digits and the unit's name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"film-score", "1M02 Chase"}, {"podcast-season", "E02 Chase"}, {"audiobook", "Ch02 Chase"},
        {"tv-ad", "02 Chase"},        {"sound-design", "02 Chase"},
    };
    for (const auto& [id, second] : cases) {
        CreateProjectInput in = input(id);
        in.name = id;
        in.units = {"Opening", "Chase"};
        const ProjectMeta meta = read_project_meta(create(in).path);
        // Stops the test on a wrong count, because the lines below index into the list.
        ASSERT_EQ(meta.units.size(), 2u) << id;
        EXPECT_EQ(meta.units[1].folder, second) << id;
        // A new unit begins at the first stage its template lists.
        EXPECT_EQ(meta.units[0].stage, find_template(templates, id)->stages.front()) << id;
    }
}

TEST_F(ProjectCreation, SessionsByDawAndWithoutUnits) {
    CreateProjectInput in = input();
    in.daw = "reaper";
    CreatedProject created = create(in);
    // Without units the session lies directly in the sessions folder and takes the project's name
    // instead of a unit's.
    EXPECT_TRUE(fs::is_regular_file(fs::path(created.path) / "Sessions" / "Blue_v001.rpp"));
    EXPECT_TRUE(read_project_meta(created.path).units.empty());

    struct Case {
        std::string daw;
        std::optional<std::string> stored;
        std::string file;  // in the unit folder; empty for none
    };
    // A known DAW for which no session can be written is still recorded, but its unit folder stays
    // empty. The match is case-sensitive, so "Reaper" is stored as no DAW and yields no file,
    // without failing the creation.
    const std::vector<Case> cases = {
        {"logic", "logic", ""},
        {"Reaper", std::nullopt, ""},
        {"cubase", "cubase", "Intro_v001.dawproject"},
    };
    for (const auto& c : cases) {
        in.daw = c.daw;
        in.units = {"Intro"};
        created = create(in);
        // The same input is created again and again, so the project folder gets a new suffix each
        // round. The path must come from the result and cannot be assumed to be Ada/Blue.
        const fs::path unit = fs::path(created.path) / "Sessions" / "01 Intro";
        EXPECT_EQ(read_project_meta(created.path).daw, c.stored) << c.daw;
        if (c.file.empty()) EXPECT_TRUE(fs::is_empty(unit)) << c.daw;
        else EXPECT_TRUE(fs::is_regular_file(unit / c.file)) << c.daw;
    }

    // A DAW template is copied for each unit, whatever the DAW.
    in.daw = "pro-tools";
    in.units = {"Intro", "Outro"};
    // The copy takes its extension from this file and its name from the unit, so Outro gets
    // "Outro_v001.ptx". Looking at the second unit shows that the copying does not stop after the
    // first.
    in.daw_template = data.write_file("Start.ptx", "pt").string();
    created = create(in);
    EXPECT_EQ(TempDir::read_file(fs::path(created.path) / "Sessions/02 Outro/Outro_v001.ptx"), "pt");
}

TEST_F(ProjectCreation, ValuesGivenOrTakenFromTheTemplate) {
    // A copy of a built-in template with its defaults removed, so the checks below show what
    // applies when neither the input nor the template has a value.
    Template own = templates[0];
    own.id = "mine";
    // Without a kind the brackets around it vanish together with the space before them, giving
    // "2026 Blue" and not "2026 Blue ()".
    own.project_folder = "{year} {name} ({kind})";
    own.kind = std::nullopt;
    own.stages = {};
    own.default_sample_rate = std::nullopt;
    own.default_bit_depth = std::nullopt;
    own.unit_subfolders = {"Stems", "Notes/Lyrics"};
    templates.push_back(own);

    CreateProjectInput in = input("mine");
    in.units = {"Intro"};
    CreatedProject created = create(in);
    EXPECT_EQ(fs::path(created.path), library / "Ada" / "2026 Blue");
    ProjectMeta meta = read_project_meta(created.path);
    EXPECT_EQ(meta.kind, std::nullopt);
    // With no value on either side the rate falls back to 48000, while the depth stays empty. A
    // unit without template stages starts as "Active".
    EXPECT_EQ(meta.sample_rate, 48000u);
    EXPECT_EQ(meta.bit_depth, std::nullopt);
    EXPECT_EQ(meta.units[0].stage, "Active");
    EXPECT_TRUE(fs::is_directory(fs::path(created.path) / "Sessions/01 Intro/Notes/Lyrics"));

    in.kind = "EP";
    in.sample_rate = 96000;
    in.bit_depth = 32;
    in.frame_rate = "25";
    in.loudness = "-14 LUFS-I";
    in.due = "2026-09-01";
    created = create(in);
    EXPECT_EQ(fs::path(created.path), library / "Ada" / "2026 Blue (EP)");
    meta = read_project_meta(created.path);
    EXPECT_EQ(meta.kind, "EP");
    EXPECT_EQ(meta.sample_rate, 96000u);
    EXPECT_EQ(meta.bit_depth, 32);
    EXPECT_EQ(meta.frame_rate, "25");
    EXPECT_EQ(meta.loudness, "-14 LUFS-I");
    EXPECT_EQ(meta.due, "2026-09-01");

    // An empty kind is stored as it is, but the folder name treats it as missing. That gives "2026
    // Blue" again, which the first creation took, hence the added year. An empty due date is
    // stored as none.
    in.kind = "";
    in.due = "";
    created = create(in);
    EXPECT_EQ(fs::path(created.path), library / "Ada" / "2026 Blue (2026)");
    meta = read_project_meta(created.path);
    EXPECT_EQ(meta.kind, "");
    EXPECT_EQ(meta.due, std::nullopt);
}

TEST_F(ProjectCreation, RefusalsAndFailures) {
    // The checks run in a fixed order: template, name, client. Each step repairs only the value
    // just refused and leaves or plants the next bad one, so every message also proves which check
    // comes first.
    CreateProjectInput in = input("nope");
    in.name = " ";
    EXPECT_EQ(error_of([&] { create(in); }), "Unknown template nope");
    in.template_id = "music-album";
    in.client = " ";
    EXPECT_EQ(error_of([&] { create(in); }), "Give the project a name");
    in.name = "Blue";
    EXPECT_EQ(error_of([&] { create(in); }), "Choose or type a client or artist");
    EXPECT_FALSE(fs::exists(library / "Ada")) << "nothing is made before the checks";

    in = input();
    // A missing session template is noticed only after the project folders are made, and they are
    // not removed again. The taken name Ada/Blue therefore pushes the next project to "Blue
    // (2026)".
    in.daw = "reaper";
    in.daw_template = (data / "Gone.rpp").string();
    EXPECT_EQ(error_of([&] { create(in); }), "The session template " + in.daw_template.value() + " was not found");
    EXPECT_TRUE(fs::is_directory(library / "Ada/Blue/Bounces")) << "the folders stay";

    in = input();
    in.daw = "reaper";
    in.units = {"Intro", "Outro"};
    // Units are handled one at a time, folder first and session second. A template without an
    // extension thus fails at Intro, whose folder already exists, before the folder for Outro is
    // made.
    in.daw_template = data.write_file("Plain", "x").string();
    EXPECT_EQ(error_of([&] { create(in); }), "template has no extension");
    EXPECT_TRUE(fs::is_directory(library / "Ada/Blue (2026)/Sessions/01 Intro"));
    EXPECT_FALSE(fs::exists(library / "Ada/Blue (2026)/Sessions/02 Outro"));

    // The client's folder is a file: the first of the template's folders
    // cannot be made.
    library.write_file("Other", "");
    in = input();
    in.client = "Other";
    const std::string failure = error_of([&] { create(in); });
    // Only the beginning is compared, because the reason after the colon comes from the system and
    // differs between platforms.
    EXPECT_TRUE(failure.starts_with("creating " + (library / "Other/Blue/Sessions").string() + ": ")) << failure;
}

}  // namespace
}  // namespace tolvane
