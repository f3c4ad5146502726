/*
 * Carries out decisions one at a time under a single journal, so that a failed one is taken back
 * while the others stand. Candidates are planned afresh from the index and matched to decisions by
 * id. The journal's op list is the shared state: its length before a decision is the mark from
 * which files are counted and from which roll_back undoes. The commit follows the last decision,
 * and the rescan follows the commit.
 */
#include "core/organize/organize_apply.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "core/files/paths.h"
#include "core/journal/journal.h"
#include "core/journal/undo.h"
#include "core/model/daw.h"
#include "core/scan/scan_runs.h"
#include "core/templates/project_templates.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotFound = "No longer found; rescan and try again";

// Only these actions raise projects_created; a decision with another action can still report a
// project path without being counted.
bool creates_project(OrganizeAction action) {
    return action == OrganizeAction::Adopt || action == OrganizeAction::Move || action == OrganizeAction::Extract ||
           action == OrganizeAction::Copy;
}

// Looks at the entry itself and not at a link's target, so a symlink to a folder counts as a file.
// A path with nothing there, or whose status can't be read, gives false.
bool is_file_now(const std::string& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(fs::path(path), ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
}

// The failure as the first sentence of an outcome: its own full stop is
// kept rather than doubled.
std::string first_sentence(const Error& error) {
    // "Disk full" becomes "Disk full.", "Disk full!" stays as it is, and an empty text becomes a
    // lone full stop.
    std::string text = error.text();
    if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) text += '.';
    return text;
}

std::string nothing_changed(const Error& error) {
    return fmt::format("{} Nothing was changed for this item.", first_sentence(error));
}

// `error` is why the decision failed, `problem` is why taking it back did not fully work; the user
// is told both.
std::string partly_changed(const Error& error, const Error& problem) {
    return fmt::format("{} Some files were already moved and couldn't be put back ({}); use Undo for this run.",
                       first_sentence(error), problem.text());
}

// Takes back what a failed decision recorded since `mark`, when the disk
// still matches; says what the user should know.
std::string roll_back(Journal& journal, std::size_t mark, const Error& error) {
    // Ops before `mark` belong to earlier decisions and must stay. With 5 ops recorded and a mark
    // of 3, only the last 2 are copied and undone.
    const std::size_t recorded = journal.ops().size() - mark;
    if (recorded == 0) return nothing_changed(error);
    const std::vector<Op> ops(journal.ops().begin() + static_cast<std::ptrdiff_t>(mark), journal.ops().end());
    try {
        // Checked before anything is undone: if this throws, undo_ops has not run and the journal
        // still lists every op of the decision.
        check_undo(ops);
    } catch (...) {
        // Left in the batch, for an undo of the whole run.
        return partly_changed(error, current_error());
    }
    UndoResult undone = undo_ops(ops);
    // What undo_ops hands back as left takes the place of the ops after `mark`; otherwise the
    // batch would go on listing ops that were already taken back.
    journal.replace_ops_after(mark, std::move(undone.left));
    journal_rewrite_pending(journal);
    if (undone.error) return partly_changed(error, *undone.error);
    // Ops can be kept without an error being set; the reason of the first one stands for all of
    // them in the message.
    if (!undone.kept.empty()) return partly_changed(error, Error(undone.kept.front().why));
    return nothing_changed(error);
}

}  // namespace

void to_json(Json& out, const OrganizeOutcome& outcome) {
    out = Json::object();
    out["id"] = outcome.id;
    out["ok"] = outcome.ok;
    out["message"] = outcome.message;
    out["projectPath"] = json_or_null(outcome.project_path);
}

void to_json(Json& out, const OrganizeApplyResult& result) {
    out = Json::object();
    out["batchId"] = json_or_null(result.batch_id);
    out["outcomes"] = result.outcomes;
    out["projectsCreated"] = result.projects_created;
    out["filesMoved"] = result.files_moved;
    out["filesCopied"] = result.files_copied;
}

// Reaper and Pro Tools count as known as soon as their state is present. Without a path they add
// no open session, yet they still stay out of the unknown list.
OrganizeLiveLists organize_live_lists(const LiveState& live) {
    OrganizeLiveLists lists;
    std::vector<std::string> known;
    if (live.reaper) {
        known.emplace_back(daw_key(DawKind::Reaper));
        if (live.reaper->project && !live.reaper->project->path.empty()) {
            lists.open_session_paths.push_back(live.reaper->project->path);
        }
    }
    if (live.protools) {
        known.emplace_back(daw_key(DawKind::ProTools));
        if (!live.protools->path.empty()) lists.open_session_paths.push_back(live.protools->path);
    }
    for (const auto& session : live.connected) {
        // A session skipped here does not make its DAW known, so a running DAW with only such
        // sessions ends up in unknown_running_daws.
        if (!session.confident || session.path.empty()) continue;
        known.push_back(session.daw);
        lists.open_session_paths.push_back(session.path);
    }
    for (const auto& daw : live.running) {
        // Compared as exact text, so the names in `running` have to be the same keys that daw_key
        // and the connected sessions use.
        if (std::find(known.begin(), known.end(), daw) == known.end()) lists.unknown_running_daws.push_back(daw);
    }
    return lists;
}

std::string organize_label(std::size_t decisions) { return fmt::format("Organize {} items", decisions); }

OrganizeApplyResult organize_apply(const OrganizeApplyEnvironment& env, const std::optional<std::string>& under,
                                   const std::vector<Decision>& decisions) {
    Database db = open_index_db(env.db_path);
    // Planned once, before the first decision, so later decisions work from a plan that predates
    // the changes of earlier ones.
    const std::vector<OrganizeCandidate> candidates = plan_organize(db, under, {});

    OrganizeContext context;
    context.templates = load_project_templates(env.templates_dir);
    // The live status is asked for once, and every decision is judged against that same copy.
    OrganizeLiveLists lists = organize_live_lists(env.live());
    context.open_session_paths = std::move(lists.open_session_paths);
    context.unknown_running_daws = std::move(lists.unknown_running_daws);
    context.media_index = all_session_media(*env.media_cache, db);
    context.library_root = env.library_root();
    context.offline_roots = offline_roots(db);
    // The context only points at the database, so `db` must outlive it.
    context.index = &db;

    Journal journal = journal_begin(organize_label(decisions.size()), env.backups_dir);
    OrganizeApplyResult result;
    for (const auto& decision : decisions) {
        // Starts out as the not-found failure, which is what a decision without a matching
        // candidate returns; the paths below overwrite it.
        OrganizeOutcome outcome{decision.id, false, std::string(kNotFound), std::nullopt};
        const auto candidate = std::find_if(candidates.begin(), candidates.end(),
                                            [&](const OrganizeCandidate& c) { return c.id == decision.id; });
        if (candidate == candidates.end()) {
            result.outcomes.push_back(std::move(outcome));
            continue;
        }
        const std::size_t mark = journal.ops().size();
        try {
            const AppliedDecision applied = apply_decision(context, journal, *candidate, decision);
            // Counted only after apply_decision has returned, so rolled-back ops never reach the
            // totals. If a decision records a created folder, a created file and a move, it adds
            // one copied and one moved file.
            for (std::size_t i = mark; i < journal.ops().size(); ++i) {
                const Op& op = journal.ops()[i];
                if (std::holds_alternative<MoveOp>(op)) ++result.files_moved;
                if (const auto* create = std::get_if<CreateOp>(&op); create && is_file_now(create->path)) {
                    ++result.files_copied;
                }
            }
            if (applied.project_path && creates_project(decision.action)) ++result.projects_created;
            outcome.ok = true;
            outcome.message = applied.message;
            if (applied.project_path) outcome.project_path = path_to_text(*applied.project_path);
        } catch (...) {
            outcome.message = roll_back(journal, mark, current_error());
        }
        result.outcomes.push_back(std::move(outcome));
    }

    // The journal is moved away here, so anything read from its ops has to be read before this. A
    // throw leaves the function without a result.
    result.batch_id = journal_commit(db, std::move(journal));
    // The batch stands whatever the rescan says; the watcher and the next
    // scan bring the index up to date if this one fails.
    report_failure("rescanning the library after organizing", [&] { index_every_root(db, unix_seconds()); });
    return result;
}

}  // namespace tolvane
