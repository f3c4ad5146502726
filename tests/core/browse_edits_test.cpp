/*
 * Edits a project's stage, status and units through the index by project id and checks the result
 * in two places: the project file on disk and the index's copy of it. Each test starts from a
 * fixture whose project has two units and has already been walked into the index. Refused edits
 * are checked by their message, and several also by the file or index staying as it was.
 */
#include <gtest/gtest.h>

#include "core/browse/project_edits.h"
#include "core/index/projects.h"
#include "core/scan/project_marker.h"
#include "core/scan/root_walk.h"
#include "tests/core/browse_test_support.h"
#include "tests/fixtures/test_helpers.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;

using testing::browse_meta;
using testing::browse_unit;
using testing::BrowseIndex;
using testing::error_of;
using testing::TempDir;

class ProjectEdits : public ::testing::Test {
protected:
    // The order matters: the project file has to be on disk before the walk, because the walk is
    // what puts p1 into the index, and the edits find the project by that id. Only the first unit
    // gets a folder with a session in it.
    ProjectEdits() {
        project = library.make_dir("Night");
        ProjectMeta meta = browse_meta("p1", "Night");
        meta.template_id = "film-score";
        meta.units = {browse_unit("1M01", "Opening", "Writing"), browse_unit("1M02", "Chase", "Writing")};
        write_project_meta(project, meta);
        library.write_file("Night/Sessions/1M01 Opening/Opening.rpp", "<REAPER_PROJECT\n>");
        index_root(index.db, library.path(), 1, walk_always_continues);
    }

    ProjectMeta on_disk() { return read_project_meta(project); }
    // Dereferences the lookup without a check, so it may be called only while p1 is in the index.
    ProjectMeta in_index() { return project_by_id(index.db, "p1")->second; }

    BrowseIndex index;
    TempDir library{"library"};
    fs::path project;
    std::vector<Template> templates = builtin_templates();
};

TEST_F(ProjectEdits, UnitStageChangesTheFileThenTheIndex) {
    // The unit is named by its folder, and the stage is free text that need not be in the
    // project's list.
    set_unit_stage(index.db, "p1", "1M02 Chase", "Not a listed stage");
    EXPECT_EQ(on_disk().units[1].stage, "Not a listed stage");
    EXPECT_EQ(in_index().units[1].stage, "Not a listed stage");
    EXPECT_EQ(on_disk().units[0].stage, "Writing");

    // Differs from the stored folder name only in case, and still finds no unit.
    EXPECT_EQ(error_of([&] { set_unit_stage(index.db, "p1", "1m02 chase", "Done"); }), "Unit not found");
    EXPECT_EQ(error_of([&] { set_unit_stage(index.db, "nope", "1M02 Chase", "Done"); }), "Project not found");
    EXPECT_EQ(error_of([&] { set_project_status(index.db, "nope", "Archived"); }), "Project not found");
}

TEST_F(ProjectEdits, StatusIsStoredUnchanged) {
    set_project_status(index.db, "p1", "Archived");
    EXPECT_EQ(on_disk().status, "Archived");
    EXPECT_EQ(in_index().status, "Archived");
}

TEST_F(ProjectEdits, TheFileIsTheAuthorityNotTheIndexCopy) {
    ProjectMeta edited = on_disk();
    edited.name = "Night (edited by hand)";
    // Only the file gets the new name here; the index still says "Night". An edit that started
    // from the index copy would write the old name back.
    write_project_meta(project, edited);
    set_project_status(index.db, "p1", "On hold");
    EXPECT_EQ(in_index().name, "Night (edited by hand)");
    EXPECT_EQ(in_index().status, "On hold");
}

TEST_F(ProjectEdits, AddUnitNumbersByCountInTheTemplatesStyle) {
    // The name is trimmed but keeps its colon and question mark; only the folder name has them
    // replaced by dashes. Two units exist, so the new one is number 3, written 1M03 in this
    // template's style.
    add_unit(index.db, "p1", "  Big: Finale?  ", templates);
    const ProjectMeta meta = on_disk();
    ASSERT_EQ(meta.units.size(), 3u);
    EXPECT_EQ(meta.units[2], (Unit{"1M03", "Big: Finale?", "Writing", "1M03 Big- Finale-"}));
    EXPECT_TRUE(fs::is_directory(project / "Sessions" / "1M03 Big- Finale-"));
    EXPECT_EQ(in_index().units.size(), 3u);

    EXPECT_EQ(error_of([&] { add_unit(index.db, "p1", " \t ", templates); }), "Give it a name");
    EXPECT_EQ(error_of([&] { add_unit(index.db, "nope", "x", templates); }), "Project not found");
    // Neither refused call added a unit, so the count stays at the three from the successful add.
    EXPECT_EQ(on_disk().units.size(), 3u);
}

TEST_F(ProjectEdits, AddUnitWithAnUnknownTemplateOrNoStages) {
    // Takes away everything the new unit would draw on. The number falls back to two plain digits,
    // "03", the stage to "Active", and with an empty sessions folder the unit's folder lands
    // directly in the project folder.
    ProjectMeta meta = on_disk();
    meta.template_id = "gone";
    meta.stages.clear();
    meta.sessions_folder = "";
    write_project_meta(project, meta);
    add_unit(index.db, "p1", "Tail", templates);
    const ProjectMeta after = on_disk();
    EXPECT_EQ(after.units.back(), (Unit{"03", "Tail", "Active", "03 Tail"}));
    EXPECT_TRUE(fs::is_directory(project / "03 Tail"));
}

TEST_F(ProjectEdits, AddUnitRefusesASessionsFolderOutsideTheProject) {
    // One path climbs out by a relative step, the other is absolute. Both must fail before the
    // unit is recorded or a folder is made.
    for (const char* bad : {"../Elsewhere", "/tmp"}) {
        ProjectMeta meta = on_disk();
        meta.sessions_folder = bad;
        write_project_meta(project, meta);
        const std::string error = error_of([&] { add_unit(index.db, "p1", "Escape", templates); });
        EXPECT_NE(error.find("sessionsFolder"), std::string::npos) << error;
        EXPECT_EQ(on_disk().units.size(), 2u);
    }
    EXPECT_FALSE(fs::exists(library / "Elsewhere"));
    EXPECT_FALSE(fs::exists("/tmp/1M03 Escape"));
}

TEST_F(ProjectEdits, UnreadableProjectFileIsTheError) {
    library.write_file("Night/.tolvane/project.json", "{ not json");
    const std::string error = error_of([&] { set_project_status(index.db, "p1", "Archived"); });
    // A search from the end limited to position 0 matches only at the start, so the message has to
    // begin with the path of the file that failed to parse.
    EXPECT_EQ(error.rfind("parsing " + project_json_path(project).string(), 0), 0u) << error;
    EXPECT_EQ(in_index().status, "Active");
}

}  // namespace
}  // namespace tolvane
