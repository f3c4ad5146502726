// The organize and media commands in a started application: argument
// decoding, the live status they respect, events, the busy count, and the
// start-up's media-cache warm-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/organize_commands.h"
#include "app/scan/app_scan_host.h"
#include "app/startup/delayed_jobs.h"
#include "base/clock.h"
#include "base/diagnostics.h"
#include "core/index/roots.h"
#include "core/parse/rpp_file_lines.h"
#include "core/scan/scan_runs.h"
#include "tests/app/app_fixture.h"
#include "tests/fixtures/failure_text.h"
#include "tests/fixtures/session_files.h"
#include "tests/support/fake_bridge_script.h"

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using testing::FakeBridgeScript;
using testing::quoted_media;
using testing::TempDir;

// These tests call the commands inside the test process, with a library root and an index root
// already registered. A test writes files, calls scan() to index them, then runs commands and
// checks the answer, the recorded events and the busy count. Live status and database rows are set
// directly where a test needs a state that is awkward to reach through commands.
class OrganizeMediaCommands : public ::testing::Test {
protected:
    testing::AppFixture fx;
    // `disk` has to stay above the two paths, because their initializers create folders inside it.
    TempDir disk{"organize-commands-disk"};
    fs::path library = disk.make_dir("Library");
    fs::path index_root = disk.make_dir("Index");

    // The roots are only registered here. Nothing is indexed until a test calls scan(), so files
    // written before that call are the ones it finds.
    void SetUp() override {
        fx.state().db.with([&](Database& db) {
            upsert_root(db, library.string(), kRootKindLibrary);
            upsert_root(db, index_root.string(), kRootKindIndex);
        });
    }
    // This runs the indexer straight on the database, past the command layer, so it adds no
    // "index-changed" event to the counts the tests check.
    void scan() {
        fx.state().db.with([](Database& db) { index_every_root(db, unix_seconds()); });
    }
    // Counts over the whole life of the fixture, not since some earlier point. A test that expects
    // 1 therefore relies on nothing before it having sent that event.
    std::size_t events_named(std::string_view name) {
        std::size_t n = 0;
        for (const auto& e : fx.shell().events()) n += e.event == name;
        return n;
    }
    // A refusal is recorded but does not stop the test; the answer's value is returned either way,
    // and later checks run on it.
    Json ok(const std::string& command, const Json& args) {
        const auto answer = fx.call(command, args);
        EXPECT_TRUE(answer.ok) << command << ": " << answer.error;
        return answer.value;
    }
    // Returns the error text so that a test can pin the exact wording the front end shows.
    std::string refused(const std::string& command, const Json& args) {
        const auto answer = fx.call(command, args);
        EXPECT_FALSE(answer.ok) << command;
        return answer.error;
    }
};

TEST_F(OrganizeMediaCommands, CandidatesAnswerWithTheSummaryBesideThem) {
    disk.write_file("Index/Demos/alpha.rpp", "x");
    disk.write_file("Index/Demos/beta.rpp", "x");
    disk.write_file("Index/Demos/gamma.als", "x");
    scan();
    const Json all = ok("organize_candidates", Json::object());
    // The answer holds exactly three keys: the candidate list and the two counts next to it.
    EXPECT_EQ(all.size(), 3u);
    EXPECT_EQ(all["candidates"].size(), 3u);
    EXPECT_EQ(all["organized"], 0);
    EXPECT_EQ(all["loose"], 3);
    // The filter narrows the count as well as the list: gamma.als drops out, so both go from 3 to
    // 2. The inner braces around "reaper" make a one-element array, whereas the bare string in the
    // next call is refused.
    const Json reaper = ok("organize_candidates", {{"under", (index_root / "Demos").string()}, {"daws", {"reaper"}}});
    EXPECT_EQ(reaper["candidates"].size(), 2u);
    EXPECT_EQ(reaper["loose"], 2);
    // rfind with position 0 can only match at the start, so this pins the prefix that names the
    // argument and the command and leaves the rest of the message open.
    EXPECT_EQ(refused("organize_candidates", {{"daws", "reaper"}})
                  .rfind("invalid args `daws` for command `organize_candidates`", 0),
              0u);
}

TEST_F(OrganizeMediaCommands, ApplyDecodesDecisionsAndSaysWhatIsWrongWithOne) {
    struct Case {
        Json decisions;
        std::string detail;
    };
    // Each entry breaks one thing: a field left out, an action outside the list, an id of the
    // wrong type, the array form one value short, and a single object where a list belongs. The
    // detail is what follows the common prefix in the error.
    const std::vector<Case> cases = {
        {Json::array({{{"id", "x"}, {"action", "leave"}, {"name", ""}}}), "missing field `client`"},
        {Json::array({{{"id", "x"}, {"action", "fly"}, {"name", ""}, {"client", ""}}}),
         "unknown variant `fly`, expected one of `adopt`, `move`, `extract`, `copy`, `leave`, `ignore`"},
        {Json::array({{{"id", 3}, {"action", "leave"}, {"name", ""}, {"client", ""}}}),
         "invalid type: integer `3`, expected a string"},
        {Json::array({Json::array({"x", "leave", ""})}), "invalid length 3, expected 4 or 5 values"},
        {Json{{"id", "x"}}, "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refused("organize_apply", {{"decisions", c.decisions}}),
                  "invalid args `decisions` for command `organize_apply`: " + c.detail);
    }
    // Arguments are refused before any work begins, so five refusals leave no event behind and the
    // busy count at zero.
    EXPECT_EQ(events_named("index-changed"), 0u);
    EXPECT_EQ(fx.state().busy(), 0u);

    // The other accepted forms.
    const auto decisions = decisions_from_json(Json::array(
        {Json::array({"a", "leave", "n", "c"}),
         Json::array({"b", {{"ignore", nullptr}}, "n", "c", "tmpl"}),
         {{"id", "c"}, {"action", "copy"}, {"name", ""}, {"client", ""}, {"templateId", nullptr}, {"extra", 1}}}));
    ASSERT_EQ(decisions.size(), 3u);
    EXPECT_EQ(decisions[1].action, OrganizeAction::Ignore);
    EXPECT_EQ(decisions[1].template_id, "tmpl");
    EXPECT_EQ(decisions[2].template_id, std::nullopt);
}

TEST_F(OrganizeMediaCommands, ApplyAnswersTheRunAndTellsThePages) {
    disk.write_file("Index/Night Drive/night drive.rpp", "x");
    scan();
    const Json candidates = ok("organize_candidates", Json::object())["candidates"];
    ASSERT_EQ(candidates.size(), 1u);
    const Json answer =
        ok("organize_apply",
           {{"under", nullptr},
            {"decisions",
             Json::array(
                 {{{"id", candidates[0]["id"]}, {"action", "adopt"}, {"name", "Night Drive"}, {"client", "Acme"}}})}});
    // Collecting the keys in iteration order checks their sequence as well as their names. This
    // needs a Json type that keeps insertion order, since sorted keys would put `filesCopied`
    // second.
    std::vector<std::string> keys;
    for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"batchId", "outcomes", "projectsCreated", "filesMoved", "filesCopied"}));
    EXPECT_EQ(answer["outcomes"][0]["ok"], true);
    EXPECT_TRUE(answer["batchId"].is_string());
    EXPECT_EQ(events_named("index-changed"), 1u);
    EXPECT_EQ(fx.state().busy(), 0u);
    // The run is journaled under a label made from the number of items, with no special form for
    // one.
    EXPECT_EQ(ok("journal_list", Json::object())[0]["label"], "Organize 1 items");
}

TEST_F(OrganizeMediaCommands, ARescanThatFailsDoesNotMakeACommittedRunAFailure) {
    disk.write_file("Index/Night Drive/night drive.rpp", "x");
    scan();
    const Json id = ok("organize_candidates", Json::object())["candidates"][0]["id"];
    // The trigger goes in after the first scan, which must still succeed. It fires when the
    // organize run writes its journal entry and adds a root whose path is a blob, so the rescan
    // that follows meets a row it cannot read.
    fx.state().db.with([](Database& db) {
        db.exec(
            "CREATE TRIGGER spoil_roots AFTER INSERT ON journal BEGIN "
            "INSERT INTO roots(path, kind) VALUES (X'00', 'index'); END;");
    });
    // The capture must exist before the command runs, or the rescan's message would be missed.
    ScopedDiagnosticsCapture capture;
    const Json answer =
        ok("organize_apply",
           {{"decisions", Json::array({{{"id", id}, {"action", "adopt"}, {"name", ""}, {"client", ""}}})}});
    // The files have moved and the journal entry stands by the time the rescan fails. The answer
    // therefore still carries the batch id needed for undo, the pages are still told, and the
    // failure shows up only in the diagnostics.
    EXPECT_TRUE(answer["batchId"].is_string());
    EXPECT_EQ(answer["outcomes"][0]["ok"], true);
    EXPECT_EQ(events_named("index-changed"), 1u);
    EXPECT_TRUE(capture.contains("rescanning the library after organizing"))
        << ::testing::PrintToString(capture.lines());
    EXPECT_EQ(fx.state().busy(), 0u);
}

TEST_F(OrganizeMediaCommands, ABodyThatFailsStillLowersTheBusyCount) {
    // An ignore key the planner cannot read fails the plan.
    fx.state().db.with([](Database& db) { db.exec("INSERT INTO ignored(path, reason) VALUES (X'00', 'user')"); });
    // The decision list is empty, so the failure comes from building the plan and not from any
    // decision.
    EXPECT_FALSE(fx.call("organize_apply", Json{{"decisions", Json::array()}}).ok);
    const auto gone = index_root / "gone.rpp";
    // The file was never written, so the arguments decode well and the gather fails in its body,
    // with the system's reason at the end of the message.
    EXPECT_EQ(refused("media_gather", {{"path", gone.string()}, {"mode", "copy"}, {"allVersions", false}}),
              gone.string() + " can't be read, so nothing was gathered: No such file or directory (os error 2)");
    // Two commands failed after their arguments were accepted. A count left raised by either would
    // show here as more than 0.
    EXPECT_EQ(fx.state().busy(), 0u);
    EXPECT_EQ(events_named("index-changed"), 0u);
}

TEST_F(OrganizeMediaCommands, UnignoreTakesAKeyOffTheList) {
    fx.state().db.with([](Database& db) { ignore_candidate_key(db, "/x::song"); });
    // The argument is called `path` but carries the whole ignore key. Removing a key that is not
    // on the list also answers null, so a repeated call does no harm.
    EXPECT_EQ(ok("unignore", {{"path", "/x::song"}}), nullptr);
    EXPECT_EQ(ok("unignore", {{"path", "/never"}}), nullptr);
    EXPECT_EQ(fx.state().db.with([](Database& db) {
        auto stmt = db.prepare("SELECT count(*) FROM ignored");
        // A count query yields one row even on an empty table, so a single step is enough before
        // reading the column.
        stmt.step();
        return stmt.column_int64(0);
    }),
              0);
}

TEST_F(OrganizeMediaCommands, TheReportIsForReaperSessionsAndCoversTheirVersions) {
    disk.write_file("Index/Elsewhere/kick.wav", "kick");
    const auto v1 = disk.write_file(
        "Index/Song/Song_v1.rpp",
        testing::reaper_project_with_media({quoted_media((index_root / "Elsewhere/kick.wav").string())}));
    disk.write_file("Index/Song/Song_v2.rpp", testing::reaper_project_with_media({quoted_media("Audio/x.wav")}));
    scan();
    // Asking about v1 also covers v2. The kick exists but lies outside the song's folder, which
    // gives `outside` 1; v2 names Audio/x.wav, which was never written, which gives `missing` 1.
    const Json report = ok("media_report", {{"path", v1.string()}});
    EXPECT_EQ(report["sessions"].size(), 2u);
    EXPECT_EQ(report["outside"], 1);
    EXPECT_EQ(report["missing"], 1);
    // Null means the same as leaving `allVersions` out, and both cover all versions. Only an
    // explicit false narrows the report to the one session asked about.
    EXPECT_EQ(ok("media_report", {{"path", v1.string()}, {"allVersions", nullptr}}), report);
    EXPECT_EQ(ok("media_report", {{"path", v1.string()}, {"allVersions", false}})["sessions"].size(), 1u);
    // Song.als does not exist on disk, yet the answer is about the kind of session and not about a
    // missing file.
    EXPECT_EQ(refused("media_report", {{"path", (index_root / "Song/Song.als").string()}}),
              "Gathering media works for REAPER sessions. For Ableton Live, use File \u203a Collect All and Save.");
}

TEST_F(OrganizeMediaCommands, GatherRespectsWhatReaperHolds) {
    const auto kick = disk.write_file("Index/Elsewhere/kick.wav", "kick");
    const auto song =
        disk.write_file("Index/Song/Song.rpp", testing::reaper_project_with_media({quoted_media(kick.string())}));
    scan();
    const Json args = {{"path", song.string()}, {"mode", "moveUnshared"}};

    // The bridge reports this very song open with unsaved changes. Rewriting the file now would
    // set the version on disk against the one in memory.
    fx.state().live.with([&](LiveState& live) {
        live.reaper = BridgeStatus{};
        live.reaper->project = ReaperProject{};
        live.reaper->project->path = song.string();
        live.reaper->project->dirty = true;
    });
    EXPECT_EQ(refused("media_gather", args), "Save the project in REAPER first, then gather again.");
    // Now the program is known to be running but no bridge says what it has open, so the gather
    // cannot tell whether this session is in use and refuses.
    fx.state().live.with([&](LiveState& live) {
        live.reaper.reset();
        live.running = {"reaper"};
    });
    EXPECT_TRUE(refused("media_gather", args).starts_with("REAPER is open, and without the Tolvane bridge"));
    // The live status still stands in the way here, but the answer is about the mode, which shows
    // that arguments are decoded before the live status is consulted.
    EXPECT_EQ(refused("media_gather", {{"path", song.string()}, {"mode", "move"}}),
              "invalid args `mode` for command `media_gather`: unknown variant `move`, expected `copy` or "
              "`moveUnshared`");
    // Three refusals have sent no event and left the sample where it was.
    EXPECT_EQ(events_named("index-changed"), 0u);
    EXPECT_EQ(TempDir::read_file(kick), "kick");

    // With the bridge reporting the project saved, the gather goes ahead and
    // REAPER is asked to open the rewritten project again.
    fx.state().live.with([&](LiveState& live) {
        live.reaper = BridgeStatus{};
        live.reaper->project = ReaperProject{};
        live.reaper->project->path = song.string();
    });
    // The script plays the bridge's side and answers every command with success. It has to be in
    // place before the gather, which asks for the reopening and reports the reply as `reopened`.
    FakeBridgeScript script(fx.state().reaper_bridge_dir,
                            [](const std::string& id, const std::string&) -> std::optional<std::string> {
                                return FakeBridgeScript::result(id, true, "Opened");
                            });
    const Json answer = ok("media_gather", args);
    // Song.rpp is the only session that uses the kick, so `moveUnshared` moves it instead of
    // copying it.
    EXPECT_EQ(answer["result"]["moved"], 1);
    EXPECT_EQ(answer["result"]["rewrittenSessions"], 1);
    EXPECT_TRUE(answer["batchId"].is_string());
    EXPECT_EQ(answer["reopened"], true);
    ASSERT_EQ(script.commands().size(), 1u);
    EXPECT_NE(script.commands()[0].find("action=open_project"), std::string::npos);
    // The "noprompt:" prefix makes the reopening go through without a question to the user.
    EXPECT_NE(script.commands()[0].find("path=noprompt:" + song.string()), std::string::npos);
    EXPECT_EQ(rpp_file_refs(TempDir::read_file(song)), (std::vector<std::string>{"Media/kick.wav"}));
    EXPECT_EQ(events_named("index-changed"), 1u);
    EXPECT_EQ(fx.state().busy(), 0u);

    // Nothing left outside: nothing recorded, REAPER not asked.
    const Json again = ok("media_gather", args);
    // The same arguments now find nothing to gather. The batch id is null, so there is no empty
    // entry to undo, and the script's command count stays at 1.
    EXPECT_EQ(again["batchId"], nullptr);
    EXPECT_EQ(again["reopened"], false);
    EXPECT_EQ(script.commands().size(), 1u);

    // Undone as one change.
    ok("undo_batch", {{"id", answer["batchId"]}});
    // Undo has to put back both the sample at its old place and the absolute path in the session;
    // one without the other would leave the song with a broken reference.
    EXPECT_EQ(TempDir::read_file(kick), "kick");
    EXPECT_EQ(rpp_file_refs(TempDir::read_file(song)), (std::vector<std::string>{kick.string()}));
}

TEST_F(OrganizeMediaCommands, WithoutABridgeReopeningAnswersFalse) {
    const auto kick = disk.write_file("Index/Elsewhere/kick.wav", "kick");
    const auto song =
        disk.write_file("Index/Song/Song.rpp", testing::reaper_project_with_media({quoted_media(kick.string())}));
    scan();
    // The bridge status says the song is open and saved, but no script is there to answer. The
    // gather still succeeds, and only `reopened` tells that the reopening did not happen.
    fx.state().live.with([&](LiveState& live) {
        live.reaper = BridgeStatus{};
        live.reaper->project = ReaperProject{};
        live.reaper->project->path = song.string();
    });
    const Json answer = ok("media_gather", {{"path", song.string()}, {"mode", "copy"}});
    EXPECT_EQ(answer["result"]["copied"], 1);
    EXPECT_EQ(answer["reopened"], false);
}

TEST_F(OrganizeMediaCommands, TheWarmUpReadsEveryIndexedSession) {
    disk.write_file("Index/A/a.rpp", "FILE x.wav\n");
    disk.write_file("Index/B/b.rpp", "FILE y.wav\n");
    scan();
    // Indexing alone leaves the media cache empty, so the 2 entries afterwards, one per session,
    // come from the warm-up.
    EXPECT_EQ(fx.state().media_cache.size(), 0u);
    warm_media_cache(fx.app());
    EXPECT_EQ(fx.state().media_cache.size(), 2u);
}

TEST_F(OrganizeMediaCommands, ANewRootsScanCountsItsCandidates) {
    disk.write_file("Index/Demos/alpha.rpp", "x");
    disk.write_file("Index/Demos/beta.rpp", "x");
    scan();
    // The count is limited to the root passed in. Two loose sessions side by side in Demos are a
    // candidate each, hence 2.
    const std::size_t loose = fx.state().db.with(
        [&](Database& db) { return scan_host_of(fx.app())->loose_sessions(db, index_root.string()); });
    EXPECT_EQ(loose, 2u);
}

}  // namespace
}  // namespace tolvane
