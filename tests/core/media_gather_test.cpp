// Gathering a REAPER session's outside media into its folder, on trees on
// disk, each gather undone afterwards back to the original tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/journal/file_ops.h"
#include "core/media/media_gather.h"
#include "core/media/media_report.h"
#include "core/parse/rpp_file_lines.h"
#include "tests/core/organize_test_support.h"
#include "tests/fixtures/failure_text.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::quoted_media;
using testing::TempDir;

// Each test gets its own library on disk. The usual order is: write files and sessions, scan, take
// a fingerprint, gather, check, undo, compare fingerprints. The scan has to come after the last
// file is written, because the gather learns from the index which sessions use which media.
class MediaGather : public ::testing::Test {
protected:
    testing::OrganizeLibrary lib{"media-gather"};

    struct Run {
        GatherResult result;
        // Empty when the gather changed nothing and so left nothing to undo.
        std::optional<std::string> batch_id;
    };
    // Runs one gather as one journal batch, so that a single undo takes back copies, moves and
    // rewritten sessions together. Tests that expect a failure call gather_reaper_media directly
    // instead, because they need to look at the journal afterwards.
    Run gather(const std::vector<fs::path>& sessions, GatherMode mode) {
        Journal journal = journal_begin("Gather media", journal_backups_dir(lib.data));
        Run run;
        run.result = gather_reaper_media(sessions, all_session_media(lib.media_cache, lib.db), root_folders(lib.db),
                                         mode, journal);
        // The journal is handed over here and must not be used after this; the returned id is the
        // only handle for the undo.
        run.batch_id = journal_commit(lib.db, std::move(journal));
        return run;
    }
    static std::string read(const fs::path& file) { return TempDir::read_file(file); }
};

// The files that already lie in Media decide each name. snare.wav has the same content there and
// is reused; hat.wav and take have different content, so the new ones become "hat (2).wav" and
// "take (2)". The two kick.wav files collide only with each other, and the second becomes "kick
// (2).wav".
TEST_F(MediaGather, CopiesOutsideFilesUnderFreeNamesReusesTwinsAndRewritesEveryVersion) {
    const fs::path song = lib.index_root / "Song";
    const auto kick_a = lib.file("Index/Elsewhere/A/kick.wav", "kick a");
    const auto kick_b = lib.file("Index/Elsewhere/B/kick.wav", "kick b");
    const auto snare = lib.file("Index/Elsewhere/snare.wav", "snare");
    lib.file("Index/Song/Media/snare.wav", "snare");
    const auto hat = lib.file("Index/Elsewhere/hat.wav", "hat new");
    lib.file("Index/Song/Media/hat.wav", "hat old");
    const auto take = lib.file("Index/Elsewhere/take", "take new");
    lib.file("Index/Song/Media/take", "take old");
    lib.file("Index/Song/Media/pad.wav", "pad");
    // The session mixes CRLF and LF endings, quoted and bare paths, different indents and a path
    // with "..", so that the rewrite has to cope with each of them in one file.
    const auto v1 = lib.file("Index/Song/Song_v1.rpp",
                             "<REAPER_PROJECT\r\n"
                             "      FILE \"" +
                                 kick_a.string() +
                                 "\" 1 'x y'\r\n"
                                 "  FILE " +
                                 (lib.index_root / "Elsewhere/B/../B/kick.wav").string() +
                                 "\n"
                                 "  FILE \"" +
                                 snare.string() +
                                 "\"\n"
                                 "  FILE \"" +
                                 hat.string() +
                                 "\"\n"
                                 "  FILE \"" +
                                 take.string() +
                                 "\"\n"
                                 "  FILE Media/pad.wav\n"
                                 ">\n");
    const auto v2 =
        lib.reaper("Index/Song/Old/Song_v2.rpp", {quoted_media(kick_a.string()), quoted_media("../Media/pad.wav")});
    lib.scan();
    // Taken after the scan, so the comparison at the end covers only what the gather and its undo
    // did.
    const auto before = lib.fingerprint();

    // Four copies are kick a, kick b, hat and take; the one reuse is snare. The six references are
    // five in v1 and one in v2. Both sessions name kick a, but it is copied once, and pad.wav
    // counts nowhere because it already lies in the folder.
    const Run run = gather({v1, v2}, GatherMode::Copy);
    EXPECT_EQ(
        run.result,
        (GatherResult{
            .copied = 4, .moved = 0, .reused = 1, .rewritten_sessions = 2, .references_updated = 6, .skipped = 0}));
    EXPECT_EQ(read(song / "Media/kick.wav"), "kick a");
    EXPECT_EQ(read(song / "Media/kick (2).wav"), "kick b");
    EXPECT_EQ(read(song / "Media/hat (2).wav"), "hat new");
    EXPECT_EQ(read(song / "Media/take (2)"), "take new");
    EXPECT_FALSE(fs::exists(song / "Media/snare (2).wav"));
    EXPECT_EQ(read(kick_a), "kick a");
    // Only the lines that change are rebuilt, each keeping its indent and its own line ending.
    // Fields are quoted anew when they need it: 'x y' gets double quotes, and Media/kick.wav has
    // no space and stays bare.
    EXPECT_EQ(read(v1),
              "<REAPER_PROJECT\r\n"
              "      FILE Media/kick.wav 1 \"x y\"\r\n"
              "  FILE \"Media/kick (2).wav\"\n"
              "  FILE Media/snare.wav\n"
              "  FILE \"Media/hat (2).wav\"\n"
              "  FILE \"Media/take (2)\"\n"
              "  FILE Media/pad.wav\n"
              ">\n");
    // A version in another folder names the gathered file by its whole path.
    EXPECT_EQ(rpp_file_refs(read(v2)),
              (std::vector<std::string>{(song / "Media/kick.wav").string(), "../Media/pad.wav"}));

    ASSERT_TRUE(run.batch_id.has_value());
    lib.undo(*run.batch_id);
    EXPECT_EQ(lib.fingerprint(), before);
}

// mine.wav is used by this session alone and moves. shared.wav is also named by other.rpp, and
// kit.wav lies in a Kontakt folder; moving either could break another user of the file, so both
// are copied. The session's recording folder is "Recordings", so the files go there and not to
// Media.
TEST_F(MediaGather, MovesOnlyWhatNoOtherSessionUsesAndWhatMayMove) {
    const auto mine = lib.file("Index/Takes/mine.wav", "mine");
    const auto shared = lib.file("Index/Takes/shared.wav", "shared");
    const auto kit = lib.file("Index/Kontakt/kit.wav", "kit");
    const auto song = lib.reaper(
        "Index/Song/Song.rpp", {quoted_media(mine.string()), quoted_media(shared.string()), quoted_media(kit.string())},
        "Recordings");
    // Has to exist before the scan, or the index would show shared.wav as used once and it would
    // be moved.
    lib.reaper("Index/Other/other.rpp", {quoted_media(shared.string())});
    lib.scan();
    const auto before = lib.fingerprint();
    const Run run = gather({song}, GatherMode::MoveUnshared);
    EXPECT_EQ(run.result.moved, 1u);
    EXPECT_EQ(run.result.copied, 2u);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(shared));
    EXPECT_TRUE(fs::exists(kit));
    EXPECT_EQ(rpp_file_refs(read(song)),
              (std::vector<std::string>{"Recordings/mine.wav", "Recordings/shared.wav", "Recordings/kit.wav"}));
    lib.undo(*run.batch_id);
    EXPECT_EQ(lib.fingerprint(), before);
}

// A file outside every root, reached with "..", stays where it is: another
// session there may use it without the index knowing.
TEST_F(MediaGather, AFileOutsideEveryRootReachedByDotDotIsCopiedNeverMoved) {
    // The path has no "Index/" in front, so the file lies beside the index root.
    const auto shared = lib.file("Elsewhere/shared.wav", "shared");
    const auto song = lib.reaper("Index/Song/Song.rpp", {quoted_media("../../Elsewhere/shared.wav")});
    lib.scan();
    const auto before = lib.fingerprint();
    // The mode asks for moving and the index knows no other user of the file, yet being outside
    // the roots is enough to make it a copy.
    const Run run = gather({song}, GatherMode::MoveUnshared);
    EXPECT_EQ(run.result.moved, 0u);
    EXPECT_EQ(run.result.copied, 1u);
    EXPECT_EQ(read(shared), "shared");
    EXPECT_EQ(read(song.parent_path() / "Media/shared.wav"), "shared");
    lib.undo(*run.batch_id);
    EXPECT_EQ(lib.fingerprint(), before);
}

// Media inside the session's folder is left alone, and a missing file there is not even counted as
// skipped. With nothing recorded, the commit gives no batch, and the session keeps its text byte
// for byte.
TEST_F(MediaGather, NothingOutsideRecordsNothing) {
    lib.file("Index/Song/Audio/in.wav", "in");
    const auto song = lib.reaper("Index/Song/Song.rpp", {quoted_media("Audio/in.wav"), quoted_media("Audio/gone.wav")});
    const auto text = read(song);
    lib.scan();
    const Run run = gather({song}, GatherMode::MoveUnshared);
    EXPECT_EQ(run.result, GatherResult{});
    EXPECT_FALSE(run.batch_id.has_value());
    EXPECT_EQ(read(song), text);
}

// A reference can be wrapped in double quotes, single quotes or backticks. The recording folder
// already contains the first two, so fine.wav can still use backticks, but odd`name.wav would need
// all three at once and has no wrapper left.
TEST_F(MediaGather, AFileWhoseNewReferenceCannotBeQuotedIsSkipped) {
    const auto odd = lib.file("Index/Elsewhere/odd`name.wav", "odd");
    const auto fine = lib.file("Index/Elsewhere/fine.wav", "fine");
    const auto song =
        lib.reaper("Index/Song/Song.rpp", {quoted_media(odd.string()), quoted_media(fine.string())}, "`Rec \"it's\"`");
    lib.scan();
    const Run run = gather({song}, GatherMode::Copy);
    EXPECT_EQ(run.result.skipped, 1u);
    EXPECT_EQ(run.result.copied, 1u);
    // The skipped file keeps its old absolute reference, and the other file of the same session is
    // gathered all the same.
    EXPECT_EQ(rpp_file_refs(read(song)), (std::vector<std::string>{odd.string(), "Rec \"it's\"/fine.wav"}));
}

// A session that is a link (the project keeps a link to where the file
// really lives) is rewritten where the link leads; the link stays a link,
// also after the undo.
TEST_F(MediaGather, ALinkedSessionIsRewrittenWhereItsLinkLeadsAndStaysALink) {
    const auto kick = lib.file("Index/Elsewhere/kick.wav", "kick");
    const auto real = lib.reaper("Store/Song.rpp", {quoted_media(kick.string())});
    const std::string text = read(real);
    const fs::path song = lib.dir.make_dir("disk/Index/Song") / "Song.rpp";
    // The target is relative to the link's own folder, two levels below the place that holds
    // Store.
    fs::create_symlink("../../Store/Song.rpp", song);
    lib.scan();
    const auto before = lib.fingerprint();

    const Run run = gather({song}, GatherMode::Copy);
    EXPECT_EQ(run.result.rewritten_sessions, 1u);
    // symlink_status looks at the link itself; plain status would follow it and report a regular
    // file either way.
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(song)));
    EXPECT_EQ(fs::read_symlink(song), "../../Store/Song.rpp");
    EXPECT_EQ(rpp_file_refs(read(real)), (std::vector<std::string>{"Media/kick.wav"}));
    // The media goes beside the link, in the project's folder, and not beside the real file in
    // Store. The reference written into the real file is therefore relative to the link's folder.
    EXPECT_EQ(read(song.parent_path() / "Media/kick.wav"), "kick");

    ASSERT_TRUE(run.batch_id.has_value());
    lib.undo(*run.batch_id);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(song)));
    EXPECT_EQ(read(real), text);
    EXPECT_EQ(lib.fingerprint(), before);
}

// A session with a second hard link would lose it to the rewrite, which
// replaces the file: refused before anything is gathered.
TEST_F(MediaGather, ASessionWithOtherHardLinksIsRefusedBeforeAnything) {
    const auto kick = lib.file("Index/Elsewhere/kick.wav", "kick");
    const auto song = lib.reaper("Index/Song/Song.rpp", {quoted_media(kick.string())});
    const fs::path twin = lib.dir.make_dir("disk/Index/Twin") / "Song.rpp";
    fs::create_hard_link(song, twin);
    lib.scan();
    const auto before = lib.fingerprint();
    Journal journal = journal_begin("Gather media", journal_backups_dir(lib.data));
    // Called without the fixture's gather so that the journal can be checked after the failure: no
    // operation was recorded, which means the file to be moved had not been touched either.
    EXPECT_EQ(testing::failure_text([&] {
                  gather_reaper_media({song}, all_session_media(lib.media_cache, lib.db), root_folders(lib.db),
                                      GatherMode::MoveUnshared, journal);
              }),
              song.string() + " can't be rewritten, so nothing was gathered: " + song.string() +
                  " has 2 hard links; rewriting it would leave the other names with the old content");
    EXPECT_TRUE(journal.ops().empty());
    EXPECT_EQ(lib.fingerprint(), before);
    // A replaced session would be a new file with one link; two links show that it is still the
    // same file.
    EXPECT_EQ(fs::hard_link_count(song), 2u);
}

// The first session is readable and only the second is missing, so all sessions must be read
// before the first change is made.
TEST_F(MediaGather, ASessionThatCannotBeReadStopsItBeforeAnything) {
    const auto song = lib.reaper("Index/Song/Song.rpp");
    const auto gone = lib.index_root / "Song/Gone.rpp";
    lib.scan();
    Journal journal = journal_begin("Gather media", journal_backups_dir(lib.data));
    EXPECT_EQ(testing::failure_text([&] {
                  // The media index and the roots can be empty, as the failure comes from reading
                  // the sessions.
                  gather_reaper_media({song, gone}, SessionMediaIndex{}, {}, GatherMode::Copy, journal);
              }),
              gone.string() + " can't be read, so nothing was gathered: No such file or directory (os error 2)");
    EXPECT_TRUE(journal.ops().empty());
}

TEST_F(MediaGather, ADanglingLinkAtATargetNameIsPassedOverNotWrittenThrough) {
    const fs::path media = lib.dir.make_dir("disk/Index/Song/Media");
    const fs::path victim = lib.dir / "victim.wav";
    // The link's target does not exist. A check that follows links would call the name free, and a
    // copy written there would create the file at the far end of the link.
    fs::create_symlink(victim, media / "kick.wav");
    const auto kick = lib.file("Index/Elsewhere/kick.wav", "kick");
    const auto target = choose_gather_target(media, "kick.wav", kick, {});
    EXPECT_EQ(target.path, media / "kick (2).wav");
    EXPECT_FALSE(target.reused);

    // And a copy over such a link is refused, whatever chose the name.
    Journal journal = journal_begin("Gather media", journal_backups_dir(lib.data));
    EXPECT_EQ(testing::failure_text([&] { journal_copy(journal, kick, media / "kick.wav"); }),
              (media / "kick.wav").string() + " already exists");
    // Still absent, so the refused copy did not go through the link.
    EXPECT_FALSE(fs::exists(victim));
}

TEST_F(MediaGather, NamesAreNumberedPastPlannedAndTakenOnes) {
    const fs::path media = lib.dir.make_dir("disk/Media");
    const auto source = lib.file("source.wav", "source");
    // A name that is only an extension keeps it at the end: the number goes before ".wav" and
    // gives " (2).wav".
    lib.file("Media/.wav", "other");
    EXPECT_EQ(choose_gather_target(media, ".wav", source, {}).path, media / " (2).wav");
    // Neither planned file is on disk; the names are taken because this gather has already
    // promised them. Numbering goes before the last dot only, so "a.b.wav" becomes "a.b (3).wav".
    EXPECT_EQ(choose_gather_target(media, "a.b.wav", source, {media / "a.b.wav", media / "a.b (2).wav"}).path,
              media / "a.b (3).wav");
    lib.file("Media/same.wav", "source");
    // The same name with the same content needs no number and no copy.
    EXPECT_TRUE(choose_gather_target(media, "same.wav", source, {}).reused);
}

// The files already lie in the new folder, as they do after a move, while the references still
// name the old one. a.rpp lies in Sessions, so its file in Audio is not below it and the new
// reference stays absolute.
TEST_F(MediaGather, AMovedFolderRepointsItsProjectsAbsoluteReferences) {
    const fs::path old_folder = lib.index_root / "Old Place";
    const fs::path new_folder = lib.index_root / "New Place";
    const std::string into = (old_folder / "Audio/kick.wav").string();
    const std::string beside = (old_folder / "Shared/loop.wav").string();
    // Of the four references only the first may change. The last starts with the same characters
    // as the old folder but lies in "Old Placex", so comparing plain text instead of whole path
    // parts would wrongly rewrite it.
    lib.reaper("Index/New Place/Sessions/a.rpp",
               {quoted_media(into), quoted_media("Audio/rel.wav"), quoted_media("/far/x.wav"),
                quoted_media(old_folder.string() + "x/y.wav")});
    lib.reaper("Index/New Place/Sessions/Sub/b.rpp", {quoted_media(beside)});
    // Three folders below the moved one, this project is not reached and keeps its text;
    // Sessions/Sub, two folders down, still is.
    const auto deep = lib.reaper("Index/New Place/1/2/3/deep.rpp", {quoted_media(into)});
    const auto deep_text = read(deep);
    Journal journal = journal_begin("Organize 1 items", journal_backups_dir(lib.data));
    rewrite_rpp_media_paths(journal, new_folder, old_folder);
    EXPECT_EQ(rpp_file_refs(read(new_folder / "Sessions/a.rpp")),
              (std::vector<std::string>{(new_folder / "Audio/kick.wav").string(), "Audio/rel.wav", "/far/x.wav",
                                        old_folder.string() + "x/y.wav"}));
    EXPECT_EQ(rpp_file_refs(read(new_folder / "Sessions/Sub/b.rpp")),
              (std::vector<std::string>{(new_folder / "Shared/loop.wav").string()}));
    EXPECT_EQ(read(deep), deep_text);
    // One operation each for a.rpp and b.rpp; the untouched project leaves none.
    EXPECT_EQ(journal.ops().size(), 2u);
}

// Old/Audio/a.wav becomes New/Audio/a.wav, which lies below the folder of song.rpp, so the
// reference can be written as Audio/a.wav and would survive a further move of the folder.
TEST_F(MediaGather, AReferenceIntoTheMovedFolderBelowTheProjectBecomesRelative) {
    const fs::path old_folder = lib.index_root / "Old";
    const fs::path new_folder = lib.index_root / "New";
    const auto project = lib.reaper("Index/New/song.rpp", {quoted_media((old_folder / "Audio/a.wav").string())});
    Journal journal = journal_begin("Organize 1 items", journal_backups_dir(lib.data));
    rewrite_rpp_media_paths(journal, new_folder, old_folder);
    EXPECT_EQ(rpp_file_refs(read(project)), (std::vector<std::string>{"Audio/a.wav"}));
}

struct LiveCase {
    const char* name;
    // When false the live state has no REAPER status, and the next two fields have no effect.
    bool bridge;
    bool open_is_session;
    bool dirty;
    bool reaper_running;
    GatherMode mode;
    const char* error;  // empty: allowed
    // Whether the check returns the open project, which it does only when that project is one of
    // the sessions to gather.
    bool reopen;
};

class GatherAgainstReaper : public ::testing::TestWithParam<LiveCase> {};

// Unsaved changes block a gather only in the session being rewritten, and then even for copying,
// since the session file changes in both modes. Without the bridge the open project is unknown, so
// moving is refused while REAPER runs, but copying is allowed.
TEST_P(GatherAgainstReaper, RefusesOnlyWhatCouldLoseWork) {
    const auto& p = GetParam();
    const fs::path session = "/music/Song/Song.rpp";
    LiveState live;
    if (p.bridge) {
        live.reaper = BridgeStatus{};
        live.reaper->project = ReaperProject{};
        // The extra "/./" means the same file in another spelling, so the check has to compare
        // normalised paths and not their text.
        live.reaper->project->path = p.open_is_session ? "/music/Song/./Song.rpp" : "/music/Other.rpp";
        live.reaper->project->dirty = p.dirty;
    }
    if (p.reaper_running) live.running = {"reaper"};
    std::optional<OpenReaperProject> open;
    // A refusal arrives as an exception whose text is compared; on success failure_text returns
    // the fixed words checked below, and open holds the result.
    const std::string error =
        testing::failure_text([&] { open = check_gather_against_reaper(live, {session}, p.mode); });
    if (std::string_view(p.error).empty()) {
        EXPECT_EQ(error, "(no failure)");
        EXPECT_EQ(open.has_value(), p.reopen);
    } else {
        EXPECT_EQ(error, p.error);
    }
}

constexpr const char* kSaveFirst = "Save the project in REAPER first, then gather again.";
constexpr const char* kNoBridge =
    "REAPER is open, and without the Tolvane bridge Tolvane can't see which project it has open. Close the project in "
    "REAPER (or gather by copying), then try again.";

INSTANTIATE_TEST_SUITE_P(
    Live, GatherAgainstReaper,
    ::testing::Values(LiveCase{"unsaved_open_session", true, true, true, true, GatherMode::Copy, kSaveFirst, false},
                      LiveCase{"saved_open_session", true, true, false, true, GatherMode::MoveUnshared, "", true},
                      LiveCase{"unsaved_other_project", true, false, true, true, GatherMode::MoveUnshared, "", false},
                      LiveCase{"no_bridge_moving", false, false, false, true, GatherMode::MoveUnshared, kNoBridge,
                               false},
                      LiveCase{"no_bridge_copying", false, false, false, true, GatherMode::Copy, "", false},
                      LiveCase{"reaper_not_running", false, false, false, false, GatherMode::MoveUnshared, "", false}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The words are matched exactly: "move" is not taken as short for "moveUnshared" but fails with
// both accepted words named.
TEST(GatherModes, AreTheTwoWords) {
    EXPECT_EQ(gather_mode_from_text("copy"), GatherMode::Copy);
    EXPECT_EQ(gather_mode_from_text("moveUnshared"), GatherMode::MoveUnshared);
    EXPECT_EQ(testing::failure_text([] { gather_mode_from_text("move"); }),
              "unknown variant `move`, expected `copy` or `moveUnshared`");
}

}  // namespace
}  // namespace tolvane
