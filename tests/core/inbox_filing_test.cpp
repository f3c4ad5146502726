// Filing incoming files into projects through the journal, and what filing
// refuses to touch.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/clock.h"
#include "core/index/database.h"
#include "core/index/projects.h"
#include "core/inbox/inbox_filing.h"
#include "core/inbox/inbox_listing.h"
#include "core/journal/journal_rows.h"
#include "core/journal/undo.h"
#include "tests/core/journal_test_support.h"
#include "tests/fixtures/library_builder.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Moves and copies real files from a temporary Downloads folder into a project through
// file_from_inbox, then checks the outcome on disk, in the inbox table and in the journal's batch
// list. The fixture indexes one project and keeps one database and one backup folder, which filing
// and undo must share because undo_batch works from the batch id that filing returned. Refused
// requests, an empty request list and ignored paths are covered as well.
class InboxFiling : public ::testing::Test {
protected:
    // The members below are initialised before this body runs, so the project folder exists and
    // the index is open when the project is stored.
    InboxFiling() {
        upsert_project(db, project.string(), testing::sample_project_meta("p1", "Coastline"), unix_seconds());
    }

    // Only downloads is passed as an inbox folder, so a file anywhere else in the temporary tree
    // counts as outside the inbox.
    FilingResult file(const std::vector<FileRequest>& requests, FilingMode mode = FilingMode::Move) {
        return file_from_inbox(db, dir / "journal-backups", {downloads}, requests, mode);
    }
    struct InboxRow {
        std::string status;
        std::optional<std::string> project_id;
        std::optional<std::string> filed_to;
    };
    // Gives nullopt when the path has no row, which differs from a row whose project_id and
    // filed_to are NULL. The path is matched as text, so pass the spelling used for filing.
    std::optional<InboxRow> inbox_row(const fs::path& path) {
        auto stmt = db.prepare("SELECT status, project_id, filed_to FROM inbox WHERE path = ?1");
        stmt.bind(1, path.string());
        if (!stmt.step()) return std::nullopt;
        return InboxRow{stmt.column_text(0), stmt.column_optional_text(1), stmt.column_optional_text(2)};
    }

    // dir has to stay first: the members after it are built from its path, and since destruction
    // runs in reverse, db is gone before dir is.
    TempDir dir{"inbox-file"};
    testing::FolderTrash trash{dir / "trash"};
    fs::path downloads = dir.make_dir("Downloads");
    fs::path project = dir.make_dir("lib/Coastline");
    Database db = open_index_db(dir / "index.sqlite");
};

TEST_F(InboxFiling, AMoveIsOneUndoableBatchAndRecordsTheFile) {
    RunningUndos running;
    const fs::path take = dir.write_file("Downloads/take.wav", "audio");
    const fs::path brief = dir.write_file("Downloads/Client/brief.pdf", "pdf");
    const FilingResult result =
        file({{take.string(), "p1", "03_Media/Audio/05 Outro"}, {brief.string(), "p1", "00_Admin"}});

    // The brief came from Downloads/Client, but only its file name is carried over: the Client
    // part does not appear in the target.
    const fs::path filed_take = project / "03_Media/Audio/05 Outro/take.wav";
    const fs::path filed_brief = project / "00_Admin/brief.pdf";
    EXPECT_EQ(result.filed, (std::vector<std::string>{filed_take.string(), filed_brief.string()}));
    EXPECT_TRUE(result.errors.empty());
    ASSERT_TRUE(result.batch_id);
    EXPECT_EQ(TempDir::read_file(filed_take), "audio");
    EXPECT_FALSE(fs::exists(take));
    // The row is found by the source path, even though the move has left no file there.
    const auto row = inbox_row(take);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->status, "filed");
    EXPECT_EQ(row->project_id, "p1");
    EXPECT_EQ(row->filed_to, filed_take.string());

    const Json batches = list_batches(db);
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0]["label"], "File 2 from the inbox");

    // Undo takes the path of the index, not the open db. The ASSERT on batch_id above keeps this
    // from dereferencing an empty optional.
    undo_batch(running, dir / "index.sqlite", dir / "journal-backups", *result.batch_id, [](Database&) {});
    EXPECT_EQ(TempDir::read_file(take), "audio");
    EXPECT_EQ(TempDir::read_file(brief), "pdf");
    // The project folder started out empty, so these folders came from the filing and undo must
    // remove them too, nested levels included.
    EXPECT_FALSE(fs::exists(project / "03_Media"));
    EXPECT_FALSE(fs::exists(project / "00_Admin"));
}

// Undoing a filing puts the file back in the inbox's listing: the row that
// said it was filed is newer than the file and would hide it for good.
TEST_F(InboxFiling, UndoingAFilingListsTheFilesInTheInboxAgain) {
    RunningUndos running;
    for (const FilingMode mode : {FilingMode::Move, FilingMode::Copy}) {
        const fs::path take = dir.write_file("Downloads/take.wav", "audio");
        // Loads the projects and reads the clock on each call, so every listing shows the state at
        // that moment.
        const auto listed = [&] {
            std::vector<std::string> paths;
            for (const auto& item : list_inbox_items(db, {downloads}, load_projects(db), unix_seconds())) {
                paths.push_back(item.path);
            }
            return paths;
        };
        ASSERT_EQ(listed(), std::vector<std::string>{take.string()});
        const FilingResult result = file({{take.string(), "p1", "Media"}}, mode);
        ASSERT_TRUE(result.batch_id);
        // After a copy the source is still in Downloads, so here the row alone keeps it off the
        // list; after a move the file itself is gone.
        EXPECT_TRUE(listed().empty());

        undo_batch(running, dir / "index.sqlite", dir / "journal-backups", *result.batch_id, [](Database&) {});
        EXPECT_EQ(TempDir::read_file(take), "audio");
        EXPECT_FALSE(fs::exists(project / "Media/take.wav"));
        EXPECT_EQ(listed(), std::vector<std::string>{take.string()}) << (mode == FilingMode::Move ? "move" : "copy");
        // Undo must leave no row at all; one with another status would fail here.
        EXPECT_FALSE(inbox_row(take));
        // Both modes have left the source in Downloads by now, so it is removed to let the second
        // pass start from a newly created file.
        fs::remove(take);
    }
}

TEST_F(InboxFiling, ACopyTakesTheFirstFreeNameAndLeavesTheSource) {
    dir.write_file("lib/Coastline/Media/take.wav", "one");
    dir.write_file("lib/Coastline/Media/take (2).wav", "two");
    dir.write_file("lib/Coastline/Media/README", "old");
    const fs::path take = dir.write_file("Downloads/take.wav", "three");
    const fs::path readme = dir.write_file("Downloads/README", "new");

    const FilingResult result =
        file({{take.string(), "p1", "Media"}, {readme.string(), "p1", "Media"}}, FilingMode::Copy);
    // Numbering starts at 2 and goes before the extension: take.wav and take (2).wav exist, so the
    // copy becomes take (3).wav. README has no extension, so its number goes at the end.
    EXPECT_EQ(result.filed, (std::vector<std::string>{(project / "Media/take (3).wav").string(),
                                                      (project / "Media/README (2)").string()}));
    EXPECT_EQ(TempDir::read_file(project / "Media/take (3).wav"), "three");
    EXPECT_EQ(TempDir::read_file(take), "three");
    EXPECT_EQ(TempDir::read_file(project / "Media/take.wav"), "one");
}

// Puts every refusal into one call with a single good request at the end, so a refusal that
// stopped the run would leave filed empty.
TEST_F(InboxFiling, RefusedRequestsFailAloneAndTheRestIsFiled) {
    dir.write_file("Downloads/a.wav", "a");
    // The name looks like audio, so this one can only be refused for being a folder.
    dir.make_dir("Downloads/folder.wav");
    const fs::path outside = dir.write_file("lib/outside.wav", "x");
    // A path through shortcut begins with Downloads but leads to lib/secret. It must be answered
    // with not_inbox, so comparing the path's text with the inbox folder is not enough.
    fs::create_directory_symlink(dir.make_dir("lib/secret"), downloads / "shortcut");
    dir.write_file("lib/secret/keys.wav", "x");
    // The link itself lies in the inbox, so the expected answer is not_file, not not_inbox,
    // although its target is outside.
    fs::create_symlink(outside, downloads / "link.wav");
    const std::string a = (downloads / "a.wav").string();

    const std::string invalid = "Invalid folder. Choose a folder inside the project.";
    const std::string not_inbox =
        "Only files in the inbox folders can be filed. Add the file's folder to the inbox folders first.";
    const std::string not_file = "This file is gone or isn't a plain file. Refresh the inbox and choose it again.";
    // Each error is the file name, a colon and the reason; "/" has no file name, so its text
    // starts with the colon. "Media/.." would resolve to the project folder itself and is still
    // refused.
    struct Case {
        FileRequest request;
        std::string error;
    } cases[] = {
        {{a, "p1", "../Other"}, "a.wav: " + invalid},
        {{a, "p1", "Media/../../x"}, "a.wav: " + invalid},
        {{a, "p1", "Media/.."}, "a.wav: " + invalid},
        {{a, "p1", "/etc"}, "a.wav: " + invalid},
        {{a, "p1", "C:\\Windows"}, "a.wav: " + invalid},
        {{a, "p1", "C:Windows"}, "a.wav: " + invalid},
        {{a, "p1", "\\\\server\\share"}, "a.wav: " + invalid},
        {{a, "p1", "\\rooted"}, "a.wav: " + invalid},
        {{a, "nobody", "Media"}, "a.wav: Project not found"},
        {{"/", "p1", "Media"}, ": No file name"},
        {{outside.string(), "p1", "Media"}, "outside.wav: " + not_inbox},
        {{(downloads / "shortcut/keys.wav").string(), "p1", "Media"}, "keys.wav: " + not_inbox},
        {{(downloads / "../lib/outside.wav").string(), "p1", "Media"}, "outside.wav: " + not_inbox},
        {{(downloads / "folder.wav").string(), "p1", "Media"}, "folder.wav: " + not_file},
        {{(downloads / "gone.wav").string(), "p1", "Media"}, "gone.wav: " + not_file},
        {{(downloads / "link.wav").string(), "p1", "Media"}, "link.wav: " + not_file},
    };
    std::vector<FileRequest> requests;
    std::vector<std::string> expected;
    // Errors are expected in request order: the whole vector is compared, so one that is missing,
    // extra or out of place fails the test.
    for (const auto& c : cases) {
        requests.push_back(c.request);
        expected.push_back(c.error);
    }
    requests.push_back({a, "p1", "Media"});
    const FilingResult result = file(requests);

    EXPECT_EQ(result.errors, expected);
    EXPECT_EQ(result.filed, (std::vector<std::string>{(project / "Media/a.wav").string()}));
    EXPECT_TRUE(result.batch_id);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(dir / "lib/secret/keys.wav"));
    // From lib/Coastline, "../Other" leads to lib/Other, so this shows that the refused request
    // created no folder there.
    EXPECT_FALSE(fs::exists(dir / "lib/Other"));
}

TEST_F(InboxFiling, NothingToFileRecordsNoBatch) {
    const FilingResult result = file({});
    EXPECT_EQ(result.batch_id, std::nullopt);
    EXPECT_TRUE(result.filed.empty());
    EXPECT_TRUE(result.errors.empty());
    // Without a batch, batchId is written as null and not left out.
    EXPECT_EQ(Json(result).dump(), R"({"batchId":null,"filed":[],"errors":[]})");
    EXPECT_TRUE(list_batches(db).empty());
}

TEST_F(InboxFiling, IgnoringRecordsEachPath) {
    // No files are created at these paths, so ignoring has to work from the path text alone.
    ignore_inbox_items(db, {"/in/a.wav", "/in/b.wav"});
    for (const char* path : {"/in/a.wav", "/in/b.wav"}) {
        const auto row = inbox_row(path);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, "ignored");
        EXPECT_EQ(row->project_id, std::nullopt);
        EXPECT_EQ(row->filed_to, std::nullopt);
    }
}

}  // namespace
}  // namespace tolvane
