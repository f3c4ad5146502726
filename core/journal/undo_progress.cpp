/*
 * Keeps a running undo's progress as JSON lines and, after a kill, folds that record into the
 * batch's journal row. UndoProgress writes a header with the batch id and op count, then one line
 * per step_done, and finished removes the file once the row holds the outcome. If the file is
 * still there later, settle_interrupted_undo reads it, works out with ops_left_after what remains,
 * rewrites the row and takes notes and filings back. The op count ties a record to the row it was
 * made from.
 */
#include "core/files/atomic_write.h"
#include "core/journal/undo_progress.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "base/text.h"
#include "core/journal/journal_rows.h"
#include "core/journal/pending_file.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

std::string header_line(std::string_view id, std::size_t ops) {
    Json value = Json::object();
    value["id"] = id;
    value["ops"] = ops;
    return json_compact(value);
}

std::string step_line(std::size_t index, const std::optional<Op>& left) {
    Json value = Json::object();
    value["step"] = index;
    // Without "left" the step reads back as undone whole.
    if (left) value["left"] = op_to_value(*left);
    return json_compact(value);
}

}  // namespace

fs::path undo_progress_path(const fs::path& backups_dir, std::string_view batch_id) {
    return backups_dir / (std::string(batch_id) + "." + std::string(kUndoProgressExtension));
}

UndoProgress::UndoProgress(fs::path backups_dir, std::string batch_id, std::size_t ops)
    : file_(undo_progress_path(backups_dir, batch_id)) {
    try {
        fs::create_directories(backups_dir);
        // Step lines of an earlier record must not end up under the new header.
        remove_quietly(file_);
        platform::DurableAppendFile out(file_);
        out.append(header_line(batch_id, ops) + "\n");
        out.sync();
        platform::sync_folder(backups_dir);
        // Set only after the header and the folder entry are synced: a failure before this leaves
        // out_ closed, and step_done then writes nothing.
        out_ = std::move(out);
    } catch (const std::exception&) {
        // The undo goes on; a kill now leaves it to be tried again whole.
        remove_quietly(file_);
        diagnose("could not record the progress of undoing {}", batch_id);
    }
}

// A line that fails leaves its step out of the record, so ops_left_after counts that step as still
// to undo.
void UndoProgress::step_done(std::size_t index, const std::optional<Op>& left) {
    if (!out_.is_open()) return;
    try {
        out_.append(step_line(index, left) + "\n");
        out_.sync();
    } catch (const std::exception&) {
        diagnose("could not record the progress of an undo");
    }
}

void UndoProgress::finished() {
    out_.close();
    remove_quietly(file_);
}

std::optional<UndoProgressRecord> read_undo_progress(std::string_view text) {
    PendingLines lines(text);
    const auto first = lines.next_line();
    if (!first) return std::nullopt;
    UndoProgressRecord record;
    try {
        const auto doc = JsonDocument::parse(*first);
        const auto root = doc.root();
        root.expect_object();
        record.id = root.require("id").as_string();
        record.ops = static_cast<std::size_t>(root.require("ops").as_unsigned());
    } catch (const Error&) {
        return std::nullopt;
    }
    while (const auto line = lines.next_line()) {
        try {
            const auto doc = JsonDocument::parse(*line);
            const auto root = doc.root();
            root.expect_object();
            const auto index = static_cast<std::size_t>(root.require("step").as_unsigned());
            std::optional<Op> left;
            if (const auto node = root.find("left")) left = op_from_node(*node);
            // A missing key means not handled, an empty value undone whole. With 3 ops a step 3 is
            // dropped, as indexes run from 0 to 2; a repeated step keeps its last line.
            if (index < record.ops) record.handled[index] = std::move(left);
        } catch (const Error&) {
            // A line cut short by the kill.
        }
    }
    return record;
}

// For ops A, B, C with step 2 undone whole and step 1 kept as b, the result is A, b.
std::vector<Op> ops_left_after(const std::vector<Op>& ops, const UndoProgressRecord& record) {
    std::vector<Op> left;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const auto handled = record.handled.find(i);
        if (handled == record.handled.end()) {
            left.push_back(ops[i]);
        } else if (handled->second) {
            left.push_back(*handled->second);
        }
    }
    return left;
}

void settle_interrupted_undo(Database& db, const fs::path& backups_dir, std::string_view batch_id) {
    const fs::path file = undo_progress_path(backups_dir, batch_id);
    const auto text = read_journal_text(file);
    if (!text) return;
    const auto record = read_undo_progress(*text);
    const auto entry = read_journal_entry(db, batch_id);
    // An unreadable record, one naming another batch, and a row that is gone or already undone
    // leave nothing to settle.
    if (!record || record->id != batch_id || !entry || entry->undone) {
        remove_quietly(file);
        return;
    }
    const std::vector<Op> ops = ops_from_json(entry->ops_json);
    if (ops.size() != record->ops) {
        // The row changed since that undo began: its steps no longer apply.
        remove_quietly(file);
        return;
    }
    std::vector<Op> handled;
    // The indexes are in range because the counts matched above. Kept steps are included too, each
    // with its full recorded op.
    for (const auto& [index, left] : record->handled) handled.push_back(ops[index]);
    const std::vector<Op> left = ops_left_after(ops, *record);
    {
        DurableWrites durable(db);  // the progress file goes below: the row must be on disk first
        if (left.empty()) {
            mark_batch_undone(db, batch_id);
        } else {
            replace_batch_ops(db, batch_id, ops_to_json(left));
        }
    }
    move_notes(db, handled, NoteDirection::backward);
    forget_undone_filings(db, handled);
    remove_quietly(file);
}

std::size_t settle_interrupted_undos(Database& db, const fs::path& backups_dir) {
    std::error_code ec;
    fs::directory_iterator it(backups_dir, ec);
    if (ec) return 0;
    // The ids are gathered first, since settling removes files from the folder being walked. The
    // returned count includes records that were only dropped.
    std::vector<std::string> ids;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (is_batch_file_name(it->path(), kUndoProgressExtension)) ids.push_back(it->path().stem().native());
    }
    for (const auto& id : ids) settle_interrupted_undo(db, backups_dir, id);
    return ids.size();
}

}  // namespace tolvane
