#pragma once
// The rows of the `journal` table and the notes that follow moved files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/journal/op.h"

namespace tolvane {

// journal_list answers at most this many batches.
inline constexpr std::int64_t kJournalListLimit = 30;

struct JournalEntry {
    std::string ops_json;
    bool undone = false;
};

// The stored ops and undone flag of a batch; none when no row has that id.
std::optional<JournalEntry> read_journal_entry(Database& db, std::string_view id);

// Stores a batch, created now. Fails with the database's error (also when
// the id already has a row).
void insert_journal_row(Database& db, std::string_view id, std::string_view label, std::string_view ops_json);

// After a complete undo.
void mark_batch_undone(Database& db, std::string_view id);
// After a partial undo: the ops that remain.
void replace_batch_ops(Database& db, std::string_view id, std::string_view ops_json);

enum class NoteDirection {
    forward,   // the notes follow each move from its old path to its new one
    backward,  // undo: from the new path back to the old one
};

// Keeps the notes of the index attached to the files and folders that the
// batch's moves moved, then brings the notes file of each project they now
// lie in up to date. Never fails: a note that cannot be moved keeps its path.
void move_notes(Database& db, const std::vector<Op>& ops, NoteDirection direction);

// After undoing `ops`: the inbox rows that say a file was filed by one of
// them go, so the inbox lists the file again. Never fails: a row that
// cannot be removed only keeps the file out of the listing.
void forget_undone_filings(Database& db, const std::vector<Op>& ops);

// A batch as journal_list shows it.
struct BatchSummary {
    std::string id;
    std::string label;
    std::string created_at;
    std::size_t ops = 0;  // 0 when the stored ops do not read as an array
    bool undone = false;
};

// {id, label, createdAt, ops, undone}
void to_json(Json& out, const BatchSummary& batch);

// The newest batches, newest first.
std::vector<BatchSummary> list_batches(Database& db, std::int64_t limit = kJournalListLimit);

}  // namespace tolvane
