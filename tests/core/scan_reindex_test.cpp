/*
 * Checks how the index follows a single changed path without a full walk. The fixture builds a
 * small library on disk, registers its root and indexes it once; each test then changes the disk,
 * calls reindex_path for the path concerned, and compares the returned outcome and the stored
 * rows. The outcome tells whether projects, only sessions or nothing changed. The later tests
 * cover roots that are offline or emptied and paths outside any root.
 */
#include "core/scan/reindex.h"

#include <gtest/gtest.h>

#include "core/scan/root_walk.h"
#include "platform/random.h"
#include "tests/core/scan_test_support.h"
#include "tests/fixtures/unplugged_drive.h"

using namespace tolvane;
using namespace tolvane::testing;
namespace fs = std::filesystem;

namespace {

class Reindex : public ::testing::Test {
protected:
    // The body runs after all members are initialised, so album_id is ready although it is
    // declared below. The walk at time 1000 stores three sessions: a.rpp, b.rpp and the bundle
    // Beat.logicx.
    Reindex() {
        f.lib.project("Album", sample_project_meta(album_id, "Album"));
        f.lib.session("Album/Sessions/01 Intro/a.rpp");
        f.lib.session("Loose/b.rpp");
        f.lib.logic_bundle("Album/Beat.logicx");
        f.add_root(f.root());
        index_root(f.db, f.root(), 1000, walk_always_continues);
    }
    // Pass a relative path: joining an absolute one would discard the root. The time 2000 is later
    // than that of the first walk.
    ReindexOutcome reindex(const fs::path& relative) { return reindex_path(f.db, f.root() / relative, 2000); }
    bool indexed(const fs::path& relative) { return f.sessions().contains(f.text(relative)); }

    ScanFixture f;
    const std::string album_id = uuid_v4_hyphenated();
};

TEST_F(Reindex, ASavedSessionInAUnitIsStoredWithItsProjectAndUnit) {
    // The file is written after the fixture's walk, so its row can only come from the reindex. The
    // version 3 is read from "_v003" and the unit is the folder below Sessions.
    f.lib.session("Album/Sessions/02 Verse/new_v003.rpp");
    EXPECT_EQ(reindex("Album/Sessions/02 Verse/new_v003.rpp"), ReindexOutcome::SessionsChanged);
    const SessionRow row = f.sessions().at(f.text("Album/Sessions/02 Verse/new_v003.rpp"));
    EXPECT_EQ(row.project_id, album_id);
    EXPECT_EQ(row.unit_folder, "02 Verse");
    EXPECT_EQ(row.version, 3u);
}

TEST_F(Reindex, ADeletedSessionLosesItsRow) {
    fs::remove(f.root() / "Loose/b.rpp");
    EXPECT_EQ(reindex("Loose/b.rpp"), ReindexOutcome::SessionsChanged);
    EXPECT_FALSE(indexed("Loose/b.rpp"));
}

TEST_F(Reindex, AChangeInsideABundleTouchesTheBundleRow) {
    f.lib.file("Album/Beat.logicx/Alternatives/000/ProjectData", "changed");
    EXPECT_EQ(reindex("Album/Beat.logicx/Alternatives/000/ProjectData"), ReindexOutcome::SessionsChanged);
    EXPECT_TRUE(indexed("Album/Beat.logicx"));
    fs::remove_all(f.root() / "Album/Beat.logicx");
    // Neither the reported file nor its bundle exists any more, so the disk can't tell that the
    // path belonged to a bundle; its row must still be found and removed.
    EXPECT_EQ(reindex("Album/Beat.logicx/Alternatives/000/ProjectData"), ReindexOutcome::SessionsChanged);
    EXPECT_FALSE(indexed("Album/Beat.logicx"));
}

TEST_F(Reindex, TheProjectFileRewalksOrDeletesItsProject) {
    // The record is unchanged here, yet touching project.json is reported as a project change.
    EXPECT_EQ(reindex("Album/.tolvane/project.json"), ReindexOutcome::ProjectsChanged);
    EXPECT_EQ(f.project_id_at(f.root() / "Album"), album_id);
    fs::remove(f.root() / "Album/.tolvane/project.json");
    EXPECT_EQ(reindex("Album/.tolvane/project.json"), ReindexOutcome::ProjectsChanged);
    EXPECT_FALSE(f.project_id_at(f.root() / "Album"));
    EXPECT_TRUE(indexed("Album/Sessions/01 Intro/a.rpp"));  // sessions stay until they are walked again
}

TEST_F(Reindex, NewAndDeletedFolders) {
    f.lib.project("Copied In", sample_project_meta(uuid_v4_hyphenated(), "Copied"));
    f.lib.session("Copied In/x.rpp");
    // The folder brings both a project and a session; the project change is the one reported.
    EXPECT_EQ(reindex("Copied In"), ReindexOutcome::ProjectsChanged);
    EXPECT_TRUE(indexed("Copied In/x.rpp"));

    f.lib.folder("Empty");
    EXPECT_EQ(reindex("Empty"), ReindexOutcome::Unchanged);

    fs::remove_all(f.root() / "Copied In");
    // The path no longer exists, so nothing shows whether it was a file or a folder; rows below it
    // have to go as well.
    EXPECT_EQ(reindex("Copied In"), ReindexOutcome::SessionsChanged);
    EXPECT_FALSE(indexed("Copied In/x.rpp"));
    EXPECT_EQ(reindex("Copied In"), ReindexOutcome::Unchanged);  // nothing left below it
}

TEST_F(Reindex, PathsThatChangeNothing) {
    f.lib.session(".cache/x.rpp");
    f.lib.session("Client/Album/Samples/hidden.rpp");  // a store folder four levels down, no project
    f.lib.file("Loose/take.wav");
    // Three reasons to skip a path: a hidden folder, a store folder outside a project, and a file
    // type that is no session.
    for (const char* relative : {".cache/x.rpp", "Client/Album/Samples/hidden.rpp", "Loose/take.wav"}) {
        SCOPED_TRACE(relative);
        EXPECT_EQ(reindex(relative), ReindexOutcome::Unchanged);
        EXPECT_FALSE(indexed(relative));
    }
}

TEST_F(Reindex, AnOfflineRootKeepsEveryRow) {
    const fs::path away = f.dir / "unplugged";
    // Moving the root away makes it missing altogether, so an absent file below it is no proof of
    // deletion.
    fs::rename(f.root(), away);
    EXPECT_EQ(reindex("Loose/b.rpp"), ReindexOutcome::Unchanged);
    EXPECT_TRUE(indexed("Loose/b.rpp"));

    // The mount point of an unplugged drive: there, but empty.
    fs::create_directories(f.root());
    ScopedUnpluggedDrive drive(f.root());
    EXPECT_EQ(reindex("Loose/b.rpp"), ReindexOutcome::Unchanged);
    // A folder is asked for as well, since dropping rows by folder would lose several at once.
    EXPECT_EQ(reindex("Album"), ReindexOutcome::Unchanged);
    EXPECT_EQ(f.sessions().size(), 3u);
}

TEST_F(Reindex, AnEmptiedRootElsewhereLosesTheRowsOfWhatWasDeleted) {
    // Only the contents go and the root stays, the same empty folder as above but without
    // ScopedUnpluggedDrive, so here the missing file does count as deleted.
    for (const auto& entry : fs::directory_iterator(f.root())) fs::remove_all(entry.path());
    EXPECT_EQ(reindex("Loose/b.rpp"), ReindexOutcome::SessionsChanged);
    EXPECT_FALSE(indexed("Loose/b.rpp"));
}

TEST_F(Reindex, SessionsOutsideEveryRootAreStillStored) {
    const fs::path outside = f.dir / "elsewhere" / "song.rpp";
    LibraryBuilder(f.dir / "elsewhere").session("song.rpp");
    EXPECT_EQ(reindex_path(f.db, outside, 2000), ReindexOutcome::SessionsChanged);
    EXPECT_TRUE(f.sessions().contains(outside.string()));
    fs::remove_all(f.dir / "elsewhere");
    // Below a root, a deleted folder that held sessions gives SessionsChanged; outside every root
    // the outcome is Unchanged.
    EXPECT_EQ(reindex_path(f.db, f.dir / "elsewhere", 2000), ReindexOutcome::Unchanged);
}

}  // namespace
