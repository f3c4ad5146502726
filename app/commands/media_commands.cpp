/*
 * Answers two commands about the media of REAPER sessions: one builds a report from the index, the
 * other gathers the media and may rewrite session files. The gather goes in a fixed order: choose
 * the sessions, check them against the live REAPER status, gather inside one journal batch, ask
 * REAPER to reopen the project, then announce the changed index. Both commands use the media cache
 * of the application state and the root folders stored in the index.
 */
#include "app/commands/media_commands.h"

#include <chrono>

#include "app/app.h"
#include "app/live/daw_bridge_call.h"
#include "base/diagnostics.h"
#include "base/json.h"
#include "core/events.h"
#include "core/journal/recovery.h"
#include "core/media/media_gather.h"
#include "core/media/media_report.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kGatherLabel = "Gather media";

Json media_report_command(const AppHandle& app, const CommandArgs& args) {
    const fs::path path(args.path("path"));
    const bool all_versions = args.optional_boolean("allVersions").value_or(true);
    // Comes before the connection is taken, so a path refused here costs no database work.
    require_reaper_session(path);
    AppState& state = app->state();
    PooledConnection db = take_pooled_connection(state);
    // An absent allVersions counts as true. Only an explicit false narrows the report to the one
    // path given.
    const auto sessions = all_versions ? session_versions(*db, path) : std::vector<fs::path>{path};
    const auto index = shared_session_media(state.media_cache, *db);
    const auto roots = root_folders(*db);
    return build_media_report(sessions, *index, roots);
}

// How long REAPER gets to confirm that it opened the project again.
constexpr std::chrono::seconds kReopenTimeout{6};

// Asks REAPER to open a rewritten project again, so it plays the gathered
// files; whether REAPER confirmed. A refusal or no answer only means it did
// not.
bool reopen_after_gather(const AppState& state, const std::string& project) {
    // Stays false when the bridge call throws, because the assignment is then never reached.
    bool reopened = false;
    ignore_failure("asking REAPER to open the gathered project again", [&] {
        reopened = daw_bridge_call(state, state.reaper_bridge_dir, "open_project", {{"path", "noprompt:" + project}},
                                   kReopenTimeout)
                       .ok;
    });
    return reopened;
}

struct Gathered {
    GatherResult result;
    std::optional<std::string> batch_id;
};

// The gather in one batch, committed also when the gather failed half-way,
// so what was done can be undone.
Gathered gather_in_batch(AppState& state, const std::vector<fs::path>& sessions, GatherMode mode) {
    // Held until this function returns or throws, so it covers both the gather and the commit, but
    // not the later request to REAPER.
    BusyGuard busy(state);
    Database db = open_index_db(state.db_path);
    Journal journal = journal_begin(std::string(kGatherLabel), journal_backups_dir(state.data_dir));
    const SessionMediaIndex index = all_session_media(state.media_cache, db);
    const auto roots = root_folders(db);
    Gathered gathered;
    std::optional<Error> failure;
    try {
        gathered.result = gather_reaper_media(sessions, index, roots, mode, journal);
    } catch (...) {
        // Kept instead of passed on at once, because the commit below has to run first. The error
        // is thrown again after it, so a caller gets either a full result or the error, never
        // both.
        failure = current_error();
    }
    gathered.batch_id = journal_commit(db, std::move(journal));
    if (failure) throw *failure;
    return gathered;
}

Json media_gather_command(const AppHandle& app, const CommandArgs& args) {
    const fs::path path(args.path("path"));
    const GatherMode mode = args.record<GatherMode>("mode", [](const Json& value) -> GatherMode {
        if (!value.is_string()) {
            throw Error(fmt::format("invalid type: {}, expected a string", describe_json_value(value)));
        }
        return gather_mode_from_text(value.get<std::string>());
    });
    const bool all_versions = args.optional_boolean("allVersions").value_or(true);
    AppState& state = app->state();
    const auto sessions = all_versions ? state.db.with([&](Database& db) { return session_versions(db, path); })
                                       : std::vector<fs::path>{path};
    // Done before the gather, so if the check throws, no file has been touched. What it returns
    // names the project to reopen, if there is one.
    const auto open =
        state.live.with([&](const LiveState& live) { return check_gather_against_reaper(live, sessions, mode); });

    const Gathered gathered = gather_in_batch(state, sessions, mode);
    // The tests run left to right: with 0 rewritten sessions REAPER is not asked at all, and with
    // 2 rewritten but no open project the answer is also false.
    const bool reopened = gathered.result.rewritten_sessions > 0 && open && reopen_after_gather(state, open->path);
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    Json answer = Json::object();
    answer["result"] = gathered.result;
    answer["batchId"] = json_or_null(gathered.batch_id);
    answer["reopened"] = reopened;
    return answer;
}

}  // namespace

void register_media_commands(CommandTable& table) {
    table.add("media_report", media_report_command);
    table.add("media_gather", media_gather_command);
}

}  // namespace tolvane
