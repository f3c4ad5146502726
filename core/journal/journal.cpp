/*
 * Keeps the operations of one command twice, as lines in a pending file and as a list in memory,
 * and turns the list into a database row at commit. journal_record writes an op's line before it
 * extends the list, and journal_commit stores the row before it removes the file. Code that
 * shortens or replaces the list must then call journal_rewrite_pending, because the file still
 * holds the dropped lines.
 */
#include "core/files/atomic_write.h"
#include "core/journal/journal.h"

#include <system_error>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/journal/journal_rows.h"
#include "core/journal/pending_file.h"
#include "platform/random.h"

namespace tolvane {

Journal::Journal(std::string id, std::string label, std::filesystem::path backups_dir)
    : id_(std::move(id)), label_(std::move(label)), backups_dir_(std::move(backups_dir)) {}

void Journal::truncate_ops(std::size_t count) {
    // Only shrinks: with 3 ops, a count of 5 changes nothing, where a bare resize would add two
    // empty MoveOps.
    if (count < ops_.size()) ops_.resize(count);
}

void Journal::replace_ops_after(std::size_t count, std::vector<Op> rest) {
    truncate_ops(count);
    for (auto& op : rest) ops_.push_back(std::move(op));
}

bool Journal::open_pending_file() {
    const auto file = pending_file_path(backups_dir_, id_);
    try {
        std::filesystem::create_directories(backups_dir_);
        platform::DurableAppendFile out(file);
        out.append(pending_header_to_json(PendingHeader{id_, label_}) + "\n");
        out.sync();
        // The file's name must survive a crash as well as its lines.
        platform::sync_folder(backups_dir_);
        // Taken over only once the header is written and synced, so an open pending_ means that op
        // lines can follow, and a failure above leaves it closed.
        pending_ = std::move(out);
        return true;
    } catch (const std::exception&) {
        // A half-written header would hide the ops written after it; the next
        // op starts again from a clean file.
        remove_quietly(file);
        return false;
    }
}

bool Journal::write_pending_line(const Op& op) {
    try {
        pending_.append(op_to_json(op) + "\n");
        pending_.sync();
        return true;
    } catch (const std::exception&) {
        diagnose("could not write the pending journal for {}", label_);
        return false;
    }
}

Journal journal_begin(std::string label, std::filesystem::path backups_dir) {
    return Journal(uuid_v4_simple(), std::move(label), std::move(backups_dir));
}

void journal_record(Journal& journal, Op op) {
    if (journal.pending_.is_open() || journal.open_pending_file()) journal.write_pending_line(op);
    journal.ops_.push_back(std::move(op));
}

void journal_rewrite_pending(Journal& journal) {
    journal.pending_.close();
    remove_quietly(pending_file_path(journal.backups_dir_, journal.id_));
    // journal_record appends to ops_ again, so the list is moved out first; walking ops_ itself
    // would grow it during the loop. An empty list creates no new file.
    auto ops = std::move(journal.ops_);
    journal.ops_.clear();
    for (auto& op : ops) journal_record(journal, std::move(op));
}

std::optional<std::string> journal_commit(Database& db, Journal&& journal) {
    journal.pending_.close();
    const auto file = pending_file_path(journal.backups_dir_, journal.id_);
    if (journal.ops_.empty()) {
        remove_quietly(file);
        return std::nullopt;
    }
    const std::string ops_json = ops_to_json(journal.ops_);
    {
        DurableWrites durable(db);  // the pending file goes next: the row must be on disk first
        insert_journal_row(db, journal.id_, journal.label_, ops_json);
    }
    remove_quietly(file);
    move_notes(db, journal.ops_, NoteDirection::forward);
    return journal.id_;
}

}  // namespace tolvane
