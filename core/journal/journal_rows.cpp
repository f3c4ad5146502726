/*
 * Stores and reads the rows of the journal table, and keeps notes and inbox rows in step with the
 * files a batch moved. move_notes prepares two updates once, runs both for each move, collects the
 * destinations where a note really moved, and then has the notes files of the projects there
 * exported. Errors in the journal rows reach the caller, while those in the note updates are
 * caught here.
 */
#include "core/journal/journal_rows.h"

#include <algorithm>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/files/paths.h"
#include "core/index/notes_file.h"
#include "core/index/projects.h"
#include "core/journal/project_lookup.h"

namespace tolvane {

std::optional<JournalEntry> read_journal_entry(Database& db, std::string_view id) {
    auto stmt = db.prepare("SELECT ops_json, undone FROM journal WHERE id = ?1");
    stmt.bind(1, id);
    if (!stmt.step()) return std::nullopt;
    return JournalEntry{stmt.column_text(0), stmt.column_int64(1) != 0};
}

void insert_journal_row(Database& db, std::string_view id, std::string_view label, std::string_view ops_json) {
    auto stmt = db.prepare("INSERT INTO journal(id, label, ops_json, created_at) VALUES (?1, ?2, ?3, ?4)");
    stmt.bind(1, id).bind(2, label).bind(3, ops_json).bind(4, now_rfc3339());
    stmt.run();
}

void mark_batch_undone(Database& db, std::string_view id) {
    db.prepare("UPDATE journal SET undone = 1 WHERE id = ?1").bind(1, id).run();
}

void replace_batch_ops(Database& db, std::string_view id, std::string_view ops_json) {
    db.prepare("UPDATE journal SET ops_json = ?2 WHERE id = ?1").bind(1, id).bind(2, ops_json).run();
}

namespace {

// Moves the notes of one path and of everything below it; true when a
// note moved. A failing statement leaves the rest of this path alone.
bool move_notes_of(Statement& exact, Statement& below, const std::string& old_path, const std::string& new_path) {
    try {
        // Both statements serve all moves of the batch, so each is reset before new values are
        // bound to it.
        exact.reset();
        const auto moved = exact.bind(1, old_path).bind(2, new_path).run();
        const std::string old_prefix = sql_prefix_for(std::filesystem::path(old_path));
        const std::string new_prefix = sql_prefix_for(std::filesystem::path(new_path));
        below.reset();
        // The length is counted in characters, as substr does for text; a byte count would cut too
        // far into a path with accented letters. If the old prefix is "/a/b/", the length is 5,
        // and "/a/b/c.rpp" becomes the new prefix followed by "c.rpp".
        below.bind(1, old_prefix).bind(2, static_cast<std::int64_t>(utf8_length(old_prefix))).bind(3, new_prefix);
        const auto moved_below = below.run();
        // Either count is enough: a moved folder may have no note of its own and still have notes
        // on files below it.
        return moved + moved_below > 0;
    } catch (const Error&) {
        return false;
    }
}

// The notes files of the projects the moved paths now lie in. The notes
// stay in the index either way; a file that cannot be written catches up
// on the next export.
void export_moved_notes(Database& db, const std::vector<std::string>& moved_to) {
    for (const auto& path : moved_to) {
        if (const auto project = project_dir_holding(std::filesystem::path(path))) {
            ignore_failure("bringing notes.json up to date", [&] { export_notes(db, *project); });
        }
    }
}

}  // namespace

void forget_undone_filings(Database& db, const std::vector<Op>& ops) {
    for (const auto& op : ops) {
        // Wrapped op by op, so a failure on one does not keep the later ones from being forgotten.
        // Replace and createTree ops match neither branch and are passed over.
        ignore_failure("forgetting an undone filing", [&] {
            if (const auto* move = std::get_if<MoveOp>(&op)) {
                forget_inbox_filing(db, move->from, move->to);
            } else if (const auto* create = std::get_if<CreateOp>(&op)) {
                // A create op records no source path, so only the created path can identify the
                // row.
                forget_inbox_filing(db, std::nullopt, create->path);
            }
        });
    }
}

void move_notes(Database& db, const std::vector<Op>& ops, NoteDirection direction) {
    std::vector<std::string> moved_to;
    try {
        auto exact = db.prepare("UPDATE notes SET session_path = ?2 WHERE session_path = ?1");
        // Comparing a leading substr instead of using LIKE keeps "%" and "_" in file names from
        // acting as wildcards.
        auto below = db.prepare(
            "UPDATE notes SET session_path = ?3 || substr(session_path, ?2 + 1) WHERE substr(session_path, 1, ?2) = "
            "?1");
        // Undoing walks the moves newest first, so a file moved twice comes
        // back along the same road.
        std::vector<const Op*> order;
        for (const auto& op : ops) order.push_back(&op);
        // Take moves A to B, then B to C, with the note now at C. Reversed, it goes from C to B
        // and then to A. In recorded order the step from B to A would find nothing, and the note
        // would stop at B.
        if (direction == NoteDirection::backward) std::reverse(order.begin(), order.end());
        for (const Op* op : order) {
            const auto* move = std::get_if<MoveOp>(op);
            if (move == nullptr) continue;
            const auto& old_path = direction == NoteDirection::forward ? move->from : move->to;
            const auto& new_path = direction == NoteDirection::forward ? move->to : move->from;
            if (move_notes_of(exact, below, old_path, new_path)) moved_to.push_back(new_path);
        }
    } catch (const Error&) {
        // The statements could not even be prepared: no note moves.
    }
    // Outside the try block, so that notes moved before an error still reach their projects'
    // files.
    export_moved_notes(db, moved_to);
}

void to_json(Json& out, const BatchSummary& batch) {
    out = Json::object();
    out["id"] = batch.id;
    out["label"] = batch.label;
    out["createdAt"] = batch.created_at;
    out["ops"] = batch.ops;
    out["undone"] = batch.undone;
}

std::vector<BatchSummary> list_batches(Database& db, std::int64_t limit) {
    auto stmt =
        db.prepare("SELECT id, label, created_at, ops_json, undone FROM journal ORDER BY created_at DESC LIMIT ?1");
    stmt.bind(1, limit);
    std::vector<BatchSummary> batches;
    while (stmt.step()) {
        // The braces fill id, label and created_at by their order in BatchSummary, which must
        // match the first three selected columns.
        BatchSummary batch{stmt.column_text(0), stmt.column_text(1), stmt.column_text(2)};
        // With exceptions off, damaged text gives a value that is not an array, so the batch is
        // still listed, with 0 ops.
        const Json ops = Json::parse(stmt.column_text(3), nullptr, /*allow_exceptions=*/false);
        if (ops.is_array()) batch.ops = ops.size();
        batch.undone = stmt.column_int64(4) != 0;
        batches.push_back(std::move(batch));
    }
    return batches;
}

}  // namespace tolvane
