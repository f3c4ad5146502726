// Organize decisions carried out on trees on disk through one journal batch,
// each undone afterwards back to the original tree byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/text.h"
#include "core/journal/journal_rows.h"
#include "core/organize/organize_apply.h"
#include "core/parse/rpp_file_lines.h"
#include "core/scan/project_marker.h"
#include "tests/core/organize_test_support.h"
#include "tests/fixtures/unplugged_drive.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::quoted_media;
using testing::TempDir;

class OrganizeApply : public ::testing::Test {
protected:
    testing::OrganizeLibrary lib{"organize-apply"};
    LiveState live;

    // Plans afresh from the index, so a scan must come first. Folders of loose songs give several
    // candidates with one path; `base` tells them apart, but only the first session of each is
    // compared. Without a match the test is marked failed and goes on with an empty id.
    std::string id_of(const fs::path& folder, std::optional<std::string> base = std::nullopt) {
        const auto candidates = plan_organize(lib.db, std::nullopt, {});
        for (const auto& c : candidates) {
            if (c.path != folder.string()) continue;
            if (!base || ascii_iequals(c.sessions.front().base_name, *base)) return c.id;
        }
        ADD_FAILURE() << "no candidate for " << folder;
        return {};
    }
    // The candidate in `folder` that holds a session named `base`, wherever
    // the session's times put it in the candidate's list.
    std::string id_holding(const fs::path& folder, const std::string& base) {
        for (const auto& c : plan_organize(lib.db, std::nullopt, {})) {
            if (c.path != folder.string()) continue;
            for (const auto& session : c.sessions) {
                if (ascii_iequals(session.base_name, base)) return c.id;
            }
        }
        ADD_FAILURE() << "no candidate for " << base << " in " << folder;
        return {};
    }
    // An empty name or client leaves the choice to the run, which then files under the "Unsorted"
    // client.
    static Decision decide(std::string id, OrganizeAction action, std::string name = "", std::string client = "") {
        return Decision{std::move(id), action, std::move(name), std::move(client), std::nullopt};
    }
    // The live state is handed over at each call, so a test may change `live` between two runs.
    OrganizeApplyResult apply(const std::vector<Decision>& decisions) {
        return organize_apply(lib.environment(live), std::nullopt, decisions);
    }
    // Runs the decisions, checks the batch undoes to the tree as it was.
    OrganizeApplyResult apply_and_undo(const std::vector<Decision>& decisions,
                                       const std::function<void(const OrganizeApplyResult&)>& check) {
        // The check runs before the undo and so sees the organized tree. A failed ASSERT inside it
        // leaves only the check, and the undo is still carried out and compared.
        const auto before = lib.fingerprint();
        const auto result = apply(decisions);
        check(result);
        EXPECT_TRUE(result.batch_id.has_value());
        if (result.batch_id) {
            lib.undo(*result.batch_id);
            EXPECT_EQ(lib.fingerprint(), before);
        }
        return result;
    }
    static std::string read(const fs::path& file) { return TempDir::read_file(file); }
};

// Adoption moves nothing: it writes the project's metadata into the folder. The blank name and
// client count as not given, so the name comes from the folder, "Night Drive", and not from the
// session's lower-case "night drive".
TEST_F(OrganizeApply, AdoptMakesTheFolderAProjectWhereItIs) {
    const auto folder = lib.reaper("Index/Beats/Night Drive/night drive_v1.rpp").parent_path();
    lib.scan();
    apply_and_undo({decide(id_of(folder), OrganizeAction::Adopt, "  ", "  ")}, [&](const auto& r) {
        ASSERT_EQ(r.outcomes.size(), 1u);
        EXPECT_TRUE(r.outcomes[0].ok) << r.outcomes[0].message;
        EXPECT_EQ(r.outcomes[0].message, "Now a project, in place");
        EXPECT_EQ(r.outcomes[0].project_path, folder.string());
        EXPECT_EQ(r.projects_created, 1u);
        EXPECT_EQ(r.files_moved, 0u);
        const ProjectMeta meta = read_project_meta(folder);
        EXPECT_EQ(meta.name, "Night Drive");
        EXPECT_EQ(meta.client, "Unsorted");
        EXPECT_EQ(meta.template_id, "music-single");
        // This mark sets an adopted folder apart from a project built in the library, whose layout
        // is unset. There are no units and no sessions folder, as the sessions stay where they
        // were.
        EXPECT_EQ(meta.layout, "adopted");
        EXPECT_EQ(meta.sessions_folder, "");
        EXPECT_TRUE(meta.units.empty());
        EXPECT_EQ(meta.daw, "reaper");
        // The rescan found the new project.
        EXPECT_TRUE(session_by_path(lib.db, (folder / "night drive_v1.rpp").string())->project_id.has_value());
    });
}

// Decisions are carried out in turn, and the second has to see what the first did on disk,
// although both ids were taken before the run.
TEST_F(OrganizeApply, AdoptingTwiceInOneRunIsRefusedTheSecondTime) {
    const auto folder = lib.reaper("Index/Night Drive/song.rpp").parent_path();
    lib.scan();
    const auto id = id_of(folder);
    const auto r = apply({decide(id, OrganizeAction::Adopt), decide(id, OrganizeAction::Adopt)});
    EXPECT_TRUE(r.outcomes[0].ok);
    EXPECT_FALSE(r.outcomes[1].ok);
    EXPECT_EQ(r.outcomes[1].message, "Already a project. Nothing was changed for this item.");
    EXPECT_EQ(r.projects_created, 1u);
    // The label counts the decisions given, not the ones that succeeded.
    EXPECT_EQ(list_batches(lib.db)[0].label, "Organize 2 items");
}

TEST_F(OrganizeApply, MovingAReaperFolderRepointsItsAbsoluteMedia) {
    const fs::path folder = lib.index_root / "Beats/Night Drive";
    const std::string outside = (lib.disk / "Samples/far.wav").string();
    lib.file("Samples/far.wav", "far");
    lib.file("Index/Beats/Night Drive/Audio/kick.wav", "kick");
    lib.reaper("Index/Beats/Night Drive/Night Drive.rpp", {quoted_media((folder / "Audio/kick.wav").string()),
                                                           quoted_media("Audio/snare.wav"), quoted_media(outside)});
    lib.scan();
    apply_and_undo({decide(id_of(folder), OrganizeAction::Move, "Night Drive", "Acme")}, [&](const auto& r) {
        ASSERT_TRUE(r.outcomes[0].ok) << r.outcomes[0].message;
        const fs::path project = lib.library / "Acme/Night Drive";
        EXPECT_EQ(r.outcomes[0].message, "Moved into Night Drive");
        EXPECT_EQ(r.outcomes[0].project_path, project.string());
        // The folder goes as a whole and counts once, although it holds a session and an audio
        // file.
        EXPECT_EQ(r.files_moved, 1u);
        EXPECT_EQ(r.files_copied, 0u);
        EXPECT_FALSE(fs::exists(folder));
        const fs::path unit = project / "Sessions/01 Night Drive";
        EXPECT_EQ(read(unit / "Audio/kick.wav"), "kick");
        EXPECT_EQ(rpp_file_refs(read(unit / "Night Drive.rpp")),
                  (std::vector<std::string>{"Audio/kick.wav", "Audio/snare.wav", outside}));
        for (const auto* sub : {"Media", "References", "Bounces", "Deliverables"})
            EXPECT_TRUE(fs::is_directory(project / sub));
        const ProjectMeta meta = read_project_meta(project);
        ASSERT_EQ(meta.units.size(), 1u);
        // The unit folder carries a number before the name, here 01 for the first one in a new
        // project.
        EXPECT_EQ(meta.units[0].folder, "01 Night Drive");
        EXPECT_EQ(meta.units[0].stage, "Writing");
        EXPECT_FALSE(meta.layout.has_value());
    });
}

TEST_F(OrganizeApply, AFolderThatCannotMoveSaysWhyAndNothingChanges) {
    // Holds another project.
    const auto nested = lib.reaper("Index/Nested/nested.rpp").parent_path();
    // The metadata file alone makes Inner a project; it needs no session of its own.
    lib.dir.write_file(
        "disk/Index/Nested/Inner/.tolvane/project.json",
        project_meta_pretty(testing::sample_project_meta("5f0c8a52-8d3b-4b8e-9a57-0c1f7e2d9b11", "Inner")));
    // Holds a session of another candidate.
    const auto holder = lib.reaper("Index/Holder/holder.rpp").parent_path();
    // Lies in a subfolder and forms a candidate of its own, so moving Holder would carry off a
    // session nobody decided on.
    lib.reaper("Index/Holder/Old/old take.rpp");
    // Lends media to a session elsewhere.
    const auto lender = lib.reaper("Index/Lender/lender.rpp").parent_path();
    lib.file("Index/Lender/Audio/loop.wav", "loop");
    // The reference is absolute, so it would go on pointing to the old place once Lender had
    // moved.
    lib.reaper("Index/Borrower/borrower.rpp", {quoted_media((lender / "Audio/loop.wav").string())});
    lib.scan();
    const auto before = lib.fingerprint();
    const auto r = apply({decide(id_of(nested), OrganizeAction::Move), decide(id_of(holder), OrganizeAction::Move),
                          decide(id_of(lender), OrganizeAction::Move)});
    EXPECT_EQ(r.outcomes[0].message,
              fmt::format("{} holds another project ({}). Make it a project where it is instead. Nothing was changed "
                          "for this item.",
                          nested.string(), (nested / "Inner").string()));
    EXPECT_EQ(r.outcomes[1].message,
              fmt::format("{} also holds old take.rpp, which isn't part of this project. Make it a project where it "
                          "is instead. Nothing was changed for this item.",
                          holder.string()));
    EXPECT_EQ(r.outcomes[2].message,
              "borrower.rpp uses media in this folder; moving it would break that session. Make it a project where it "
              "is instead. Nothing was changed for this item.");
    // With no decision carried out there is nothing to undo, so no batch is stored.
    EXPECT_FALSE(r.batch_id.has_value());
    EXPECT_EQ(lib.fingerprint(), before);
}

// A root whose drive is unplugged: its folder is gone, or it is an empty
// mount point with nothing mounted. Organizing writes nothing below it (no
// folders made again on the system disk), says which drive is missing, and
// the index keeps the root's sessions for when the drive comes back.
TEST(OrganizeOffline, NothingIsWrittenBelowARootWhoseDriveIsUnplugged) {
    // The two look different on disk: in one case the root's path is gone, in the other it is
    // still an ordinary, empty folder. A test for mere existence would catch only the first.
    enum class Unplug { FolderGone, EmptyMountPoint };
    struct Case {
        const char* what;
        Unplug unplug;
        bool library_offline;  // else the candidate's own root
        bool loose;            // else a folder candidate
        OrganizeAction action;
    } cases[] = {
        {"adopt, root folder gone", Unplug::FolderGone, false, false, OrganizeAction::Adopt},
        {"adopt, empty mount point", Unplug::EmptyMountPoint, false, false, OrganizeAction::Adopt},
        {"extract from a root whose folder is gone", Unplug::FolderGone, false, true, OrganizeAction::Extract},
        {"move into a library on an empty mount point", Unplug::EmptyMountPoint, true, false, OrganizeAction::Move},
        {"copy into a library whose folder is gone", Unplug::FolderGone, true, true, OrganizeAction::Copy},
    };
    // Each case needs a library of its own, because unplugging deletes the tree below a root.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::OrganizeLibrary lib("organize-offline");
        const auto session =
            c.loose ? lib.reaper("Index/Demos/alpha.rpp") : lib.reaper("Index/Beats/Night Drive/song.rpp");
        // A second song beside the first makes Demos a folder of loose songs, which is what
        // extract and copy work on.
        if (c.loose) lib.reaper("Index/Demos/beta.rpp");
        // Gives the library an indexed session, so the last check can see that its row is kept.
        if (c.library_offline) lib.reaper("Library/Old/old.rpp");
        // The scan has to run while the drive is still there; both the candidate and the kept
        // session come from it.
        lib.scan();
        std::string id;
        for (const auto& candidate : plan_organize(lib.db, std::nullopt, {})) {
            // The path alone isn't enough: alpha and beta share the Demos folder, so the first
            // session must match too.
            if (candidate.path == session.parent_path().string() &&
                candidate.sessions.front().path == session.string()) {
                id = candidate.id;
            }
        }
        ASSERT_FALSE(id.empty());

        // The drive taken away is the library's or the candidate's own, and the message must name
        // that root and not the other.
        const fs::path drive = c.library_offline ? lib.library : lib.index_root;
        const fs::path kept_session = c.library_offline ? lib.library / "Old/old.rpp" : session;
        // Declared out here so that the drive stays unplugged until the case ends, after the run
        // and its checks.
        std::optional<testing::ScopedUnpluggedDrive> unplugged;
        if (c.unplug == Unplug::FolderGone) {
            fs::remove_all(drive);
        } else {
            for (const auto& entry : fs::directory_iterator(drive)) fs::remove_all(entry.path());
            unplugged.emplace(drive);
        }
        // Taken after the unplugging, so a single folder made again below the missing root would
        // show as a difference.
        const auto before = lib.fingerprint();

        const auto r = organize_apply(lib.environment(), std::nullopt,
                                      {Decision{id, c.action, "Night Drive", "Acme", std::nullopt}});
        ASSERT_EQ(r.outcomes.size(), 1u);
        EXPECT_FALSE(r.outcomes[0].ok);
        EXPECT_EQ(r.outcomes[0].message,
                  fmt::format("The drive with {} isn't connected. Connect it, then try again. Nothing was changed for "
                              "this item.",
                              drive.string()));
        EXPECT_FALSE(r.batch_id.has_value());
        EXPECT_EQ(lib.fingerprint(), before);
        // The file itself is gone from the disk at this point. A rescan that took this for a
        // deletion would drop the row.
        EXPECT_TRUE(session_by_path(lib.db, kept_session.string()).has_value());
    }
}

// The bundles go newest version first, v3, v2 and then v1, so two moves have succeeded when the
// third finds nothing. That item alone has to be rolled back, without touching the adoption made
// before it in the same batch.
TEST_F(OrganizeApply, ALooseMoveThatFailsHalfWayIsTakenBackAloneAndTheBatchStillUndoes) {
    testing::LibraryBuilder disk(lib.disk);
    for (const auto* v : {"Beat_v1.logicx", "Beat_v2.logicx", "Beat_v3.logicx"})
        disk.logic_bundle(fs::path("Index/Music") / v);
    const auto adopted = lib.reaper("Index/Keeper/keeper.rpp").parent_path();
    lib.scan();
    // Gone since the index saw it: the third bundle to move.
    fs::remove_all(lib.index_root / "Music/Beat_v1.logicx");
    // Taken without Beat_v1, as undoing can't bring back a bundle that was gone before the run.
    const auto before = lib.fingerprint();

    const auto r = apply({decide(id_of(adopted), OrganizeAction::Adopt),
                          decide(id_of(lib.index_root / "Music"), OrganizeAction::Move, "Beat", "Acme")});
    ASSERT_TRUE(r.outcomes[0].ok);
    ASSERT_FALSE(r.outcomes[1].ok);
    EXPECT_TRUE(r.outcomes[1].message.starts_with("moving " + (lib.index_root / "Music/Beat_v1.logicx").string()))
        << r.outcomes[1].message;
    EXPECT_TRUE(
        r.outcomes[1].message.ends_with(": No such file or directory (os error 2). Nothing was changed for this item."))
        << r.outcomes[1].message;
    // The two moves that were taken back are not counted either.
    EXPECT_EQ(r.files_moved, 0u);
    // The first two moved back, the new project went; the adoption stands.
    EXPECT_TRUE(fs::exists(lib.index_root / "Music/Beat_v3.logicx/Alternatives/000/ProjectData"));
    EXPECT_TRUE(fs::exists(lib.index_root / "Music/Beat_v2.logicx"));
    // The client folder was made for this item, so it has to go along with the project inside it.
    EXPECT_FALSE(fs::exists(lib.library / "Acme"));
    EXPECT_TRUE(fs::exists(project_json_path(adopted)));
    ASSERT_TRUE(r.batch_id.has_value());
    lib.undo(*r.batch_id);
    EXPECT_EQ(lib.fingerprint(), before);
}

TEST_F(OrganizeApply, ALooseMoveOfBundlesFilesThemInOneUnitFolder) {
    testing::LibraryBuilder disk(lib.disk);
    for (const auto* v : {"Beat_v1.logicx", "Beat_v2.logicx", "Beat_v3.logicx"})
        disk.logic_bundle(fs::path("Index/Music") / v);
    lib.scan();
    apply_and_undo({decide(id_of(lib.index_root / "Music"), OrganizeAction::Move, "Night Drive", "Acme")},
                   [&](const auto& r) {
                       ASSERT_TRUE(r.outcomes[0].ok) << r.outcomes[0].message;
                       EXPECT_EQ(r.outcomes[0].message, "Moved into the library");
                       // A bundle is a folder on disk but counts as one file moved.
                       EXPECT_EQ(r.files_moved, 3u);
                       const fs::path unit = lib.library / "Acme/Night Drive/Sessions/01 Night Drive";
                       for (const auto* v : {"Beat_v1.logicx", "Beat_v2.logicx", "Beat_v3.logicx"}) {
                           EXPECT_TRUE(fs::is_directory(unit / v)) << v;
                       }
                   });
}

// Media is moved only if nothing else needs it. Both versions of alpha use "alpha kick.wav", but
// they leave together, so it moves. Because beta still uses shared.wav, that one is copied, and
// the kick under "Drum Kits" is protected and copied too.
TEST_F(OrganizeApply, ExtractGivesASongItsOwnProjectAndGathersItsMedia) {
    const fs::path demos = lib.index_root / "Demos";
    lib.file("Index/Demos/Audio/alpha kick.wav", "alpha kick");
    lib.file("Index/Demos/Audio/shared.wav", "shared");
    const auto kit = lib.file("Index/Packs/Drum Kits/kick.wav", "kit kick");
    lib.reaper("Index/Demos/alpha.rpp",
               {quoted_media("Audio/alpha kick.wav"), quoted_media("Audio/shared.wav"), quoted_media(kit.string())});
    lib.reaper("Index/Demos/alpha_v2.rpp", {quoted_media("Audio/alpha kick.wav")});
    lib.reaper("Index/Demos/beta.rpp", {quoted_media("Audio/shared.wav")});
    lib.scan();
    apply_and_undo({decide(id_of(demos, "alpha"), OrganizeAction::Extract, "Alpha", "Acme")}, [&](const auto& r) {
        ASSERT_TRUE(r.outcomes[0].ok) << r.outcomes[0].message;
        // This counts media only. The total of three files moved adds the two sessions to the one
        // kick.
        EXPECT_EQ(r.outcomes[0].message, "Own project now; media gathered (1 moved, 2 copied)");
        EXPECT_EQ(r.files_moved, 3u);   // two sessions and the unshared kick
        EXPECT_EQ(r.files_copied, 2u);  // the shared file and the kit's sample
        const fs::path unit = lib.library / "Acme/Alpha/Sessions/01 Alpha";
        // References that were relative to Audio and the absolute one to the kit alike end up in
        // the unit's own Media folder, so the song no longer depends on the old places.
        EXPECT_EQ(rpp_file_refs(read(unit / "alpha.rpp")),
                  (std::vector<std::string>{"Media/alpha kick.wav", "Media/shared.wav", "Media/kick.wav"}));
        EXPECT_EQ(rpp_file_refs(read(unit / "alpha_v2.rpp")), (std::vector<std::string>{"Media/alpha kick.wav"}));
        EXPECT_EQ(read(unit / "Media/kick.wav"), "kit kick");
        EXPECT_FALSE(fs::exists(demos / "Audio/alpha kick.wav"));
        EXPECT_TRUE(fs::exists(demos / "Audio/shared.wav"));
        EXPECT_TRUE(fs::exists(kit));
        EXPECT_TRUE(fs::exists(demos / "beta.rpp"));
    });
}

// A loose session that is a link to its real file elsewhere: moving it would
// carry the link (a relative one then points nowhere) and the rewrites after
// it would put a plain file in its place. Extract and move refuse it before
// anything changes, and the link still leads to the session.
TEST_F(OrganizeApply, ALooseSessionThatIsALinkIsRefusedBeforeAnythingMoves) {
    const fs::path demos = lib.index_root / "Demos";
    lib.file("Index/Demos/Audio/kick.wav", "kick");
    const std::vector<std::string> media = {quoted_media((demos / "Audio/kick.wav").string())};
    lib.reaper("Index/Demos/alpha.rpp", media);
    lib.reaper("Index/Demos/beta.rpp", media);
    lib.reaper("Index/Demos/gamma.rpp");
    testing::LibraryBuilder(lib.disk).logic_bundle("Index/Demos/delta.logicx");
    lib.scan();
    // Since the scan (whose walk passes links over) the producer moved the
    // real file away and left links in its place.
    const auto real = lib.reaper("Elsewhere/alpha.rpp", media);
    for (const auto* name : {"alpha.rpp", "beta.rpp"}) fs::remove(demos / name);
    // One link is relative and the next absolute. The relative one would break by being moved, the
    // absolute one wouldn't, yet both are refused.
    fs::create_symlink("../../Elsewhere/alpha.rpp", demos / "alpha.rpp");
    fs::create_symlink(real, demos / "beta.rpp");
    fs::rename(demos / "delta.logicx", lib.disk / "Elsewhere/delta.logicx");
    // A Logic bundle is a folder, so this covers a link to a folder, and with it the move action.
    fs::create_symlink("../../Elsewhere/delta.logicx", demos / "delta.logicx");
    const auto before = lib.fingerprint();
    struct Case {
        std::string name;
        OrganizeAction action;
        std::string link;
    };
    const std::vector<Case> cases = {Case{"alpha.rpp", OrganizeAction::Extract, "../../Elsewhere/alpha.rpp"},
                                     Case{"beta.rpp", OrganizeAction::Extract, real.string()},
                                     Case{"delta.logicx", OrganizeAction::Move, "../../Elsewhere/delta.logicx"}};
    // One run for all three: the rescan that ends a run passes links over,
    // so a later run would no longer find them.
    std::vector<Decision> decisions;
    for (const auto& c : cases) {
        // The lookup still works because the plan comes from the index, which holds the sessions
        // as they were before the links.
        decisions.push_back(decide(id_holding(demos, fs::path(c.name).stem().string()), c.action, "Alpha", "Acme"));
    }
    const auto r = apply(decisions);
    ASSERT_EQ(r.outcomes.size(), cases.size());
    EXPECT_FALSE(r.batch_id.has_value());
    EXPECT_EQ(lib.fingerprint(), before);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The message gives the link's target as it is stored in the link, so a relative one is
        // shown with its ".." steps and not resolved.
        EXPECT_EQ(r.outcomes[i].message,
                  fmt::format("{} is a link to {}; moving it would break it. Organize the file it points to "
                              "instead. Nothing was changed for this item.",
                              c.name, c.link));
        EXPECT_TRUE(fs::is_symlink(demos / c.name));
        // Unlike is_symlink, exists follows the link, so this fails if the target can no longer be
        // reached.
        EXPECT_TRUE(fs::exists(demos / c.name)) << "the link still leads to the session";
    }
}

// A copy takes no media along. "Audio/kick.wav" would point into the new unit folder, so the copy
// gets the absolute path of the file beside the original, while "/abs/x.wav" is absolute already
// and stays.
TEST_F(OrganizeApply, ACopiedReaperSessionKeepsFindingItsMediaAndTheOriginalStays) {
    const fs::path demos = lib.index_root / "Demos";
    lib.file("Index/Demos/Audio/kick.wav", "kick");
    const auto alpha =
        lib.reaper("Index/Demos/alpha.rpp", {quoted_media("Audio/kick.wav"), quoted_media("/abs/x.wav")});
    lib.reaper("Index/Demos/beta.rpp");
    const std::string original = read(alpha);
    lib.scan();
    apply_and_undo({decide(id_of(demos, "alpha"), OrganizeAction::Copy, "Alpha", "")}, [&](const auto& r) {
        ASSERT_TRUE(r.outcomes[0].ok) << r.outcomes[0].message;
        EXPECT_EQ(r.outcomes[0].message, "Copied into a new project; the original is untouched");
        // Only the session itself is counted; kick.wav remains in Demos and is used from there.
        EXPECT_EQ(r.files_copied, 1u);
        const fs::path project = lib.library / "Unsorted/Alpha";
        const fs::path copy = project / "Sessions/01 Alpha/alpha.rpp";
        EXPECT_EQ(rpp_file_refs(read(copy)),
                  (std::vector<std::string>{(demos / "Audio/kick.wav").string(), "/abs/x.wav"}));
        EXPECT_EQ(read(alpha), original);
        // The day of the run isn't known beforehand, so only the form of the date is matched.
        EXPECT_TRUE(std::regex_match(read_project_meta(project).notes,
                                     std::regex("Copied from " + alpha.string() + " on \\d{4}-\\d{2}-\\d{2}")));
    });
}

// Neither action touches the disk or gives a batch, but ignoring does write a row, so it can't be
// taken back through the journal.
TEST_F(OrganizeApply, LeaveChangesNothingAndIgnoreHidesTheSong) {
    const fs::path demos = lib.index_root / "Demos";
    lib.reaper("Index/Demos/alpha.rpp");
    lib.reaper("Index/Demos/Beta.rpp");
    lib.scan();
    const auto before = lib.fingerprint();
    const auto r = apply(
        {decide(id_of(demos, "alpha"), OrganizeAction::Leave), decide(id_of(demos, "beta"), OrganizeAction::Ignore)});
    EXPECT_EQ(r.outcomes[0].message, "Left as it is");
    EXPECT_EQ(r.outcomes[1].message, "Hidden from suggestions");
    EXPECT_EQ(r.outcomes[1].project_path, std::nullopt);
    EXPECT_EQ(r.projects_created, 0u);
    EXPECT_FALSE(r.batch_id.has_value());
    EXPECT_EQ(lib.fingerprint(), before);
    const auto left = plan_organize(lib.db, std::nullopt, {});
    // Only alpha is offered now, which shows that an ignored song hides itself and not the folder
    // it shares.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].sessions[0].name, "alpha.rpp");
    // The key is the folder, two colons and the base name in lower case, so "Beta.rpp" is kept as
    // "beta".
    EXPECT_EQ(testing::count_rows(lib.db, "SELECT count(*) FROM ignored WHERE path = '" + demos.string() +
                                              "::beta' AND reason = 'user'"),
              1);
}

TEST_F(OrganizeApply, RefusalsComeBeforeAnyChange) {
    const fs::path demos = lib.index_root / "Demos";
    const auto alpha = lib.reaper("Index/Demos/alpha.rpp");
    lib.reaper("Index/Demos/beta.rpp");
    lib.reaper("Index/Demos/gamma.rpp");
    lib.scan();
    const auto before = lib.fingerprint();
    live.reaper = BridgeStatus{};
    live.reaper->project = ReaperProject{};
    // The path is spelled with "./x/.." and x doesn't exist, so it has to be normalised as text
    // before it can equal the indexed path.
    live.reaper->project->path = (demos / "./x/../alpha.rpp").string();
    live.running = {"ableton", "reaper"};
    // The first decision is wrong in two ways, as alpha is also open, and the answer is about the
    // action, so that is checked first. Loose songs can't be adopted, because their folder isn't
    // theirs alone. The made-up id matches no candidate and is refused even for leaving.
    auto r = apply({decide(id_of(demos, "alpha"), OrganizeAction::Adopt),
                    decide(id_of(demos, "alpha"), OrganizeAction::Extract),
                    decide("0000000000000000", OrganizeAction::Leave)});
    EXPECT_EQ(r.outcomes[0].message, "That action isn't available for this item. Nothing was changed for this item.");
    EXPECT_EQ(r.outcomes[1].message,
              "alpha.rpp is open in your DAW. Close it first, then try again. Nothing was changed for this item.");
    EXPECT_EQ(r.outcomes[2].message, "No longer found; rescan and try again");
    EXPECT_EQ(lib.fingerprint(), before);

    // REAPER runs, but what it has open is not known.
    live = LiveState{};
    // With no bridge status, any session might be the open one, so extracting beta is refused.
    // Copying it is allowed, since the original stays in place.
    live.running = {"reaper"};
    r = apply(
        {decide(id_of(demos, "beta"), OrganizeAction::Extract), decide(id_of(demos, "beta"), OrganizeAction::Copy)});
    EXPECT_EQ(r.outcomes[0].message,
              "REAPER is open, and Tolvane can't tell which session it has open. Quit REAPER, then try again. Nothing "
              "was changed for this item.");
    EXPECT_TRUE(r.outcomes[1].ok) << r.outcomes[1].message;
    EXPECT_TRUE(fs::exists(alpha));

    // Without a library folder nothing can be filed into it.
    lib.db.exec("DELETE FROM roots WHERE kind = 'library'");
    live = LiveState{};
    r = apply({decide(id_of(demos, "gamma"), OrganizeAction::Copy)});
    EXPECT_EQ(r.outcomes[0].message, "Choose a library folder first. Nothing was changed for this item.");
}

// No scan is made beforehand, so the session's row can only come from the rescan that ends the
// run.
TEST_F(OrganizeApply, AnEmptyRunRecordsNothingAndStillRescans) {
    const auto song = lib.reaper("Index/Song/song.rpp");
    const auto r = apply({});
    EXPECT_FALSE(r.batch_id.has_value());
    EXPECT_TRUE(r.outcomes.empty());
    EXPECT_TRUE(session_by_path(lib.db, song.string()).has_value());
    const Json json = r;
    // A run without a batch writes batchId as null and doesn't leave the key out.
    EXPECT_EQ(json, (Json{{"batchId", nullptr},
                          {"outcomes", Json::array()},
                          {"projectsCreated", 0},
                          {"filesMoved", 0},
                          {"filesCopied", 0}}));
}

TEST_F(OrganizeApply, ARescanThatFailsAfterTheCommitIsSaidButTheRunStands) {
    const auto folder = lib.reaper("Index/Night Drive/song.rpp").parent_path();
    lib.scan();
    // Once the batch is stored, the roots can no longer be read.
    lib.db.exec(
        "CREATE TRIGGER spoil_roots AFTER INSERT ON journal BEGIN "
        "INSERT INTO roots(path, kind) VALUES (X'00', 'index'); END;");
    // The failed rescan shows up only in the diagnostics, so they are captured here. The adoption
    // is stored by then, and its outcome and batch id must still be returned so that the user can
    // undo it.
    ScopedDiagnosticsCapture capture;
    const auto r = apply({decide(id_of(folder), OrganizeAction::Adopt)});
    EXPECT_TRUE(r.outcomes[0].ok);
    EXPECT_TRUE(r.batch_id.has_value());
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.lines()[0].starts_with("rescanning the library after organizing: ")) << capture.lines()[0];
}

}  // namespace
}  // namespace tolvane
