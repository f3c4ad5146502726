#pragma once
// An undo is itself a batch of file operations, and a kill can stop it
// half-way. Its progress is kept in a file beside the pending files, one
// flushed line per step, so the next start (or the next undo of the same
// batch) knows exactly which steps are done and what is left of each kept
// one; content the undo itself put back is then never taken for newer work.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/database.h"
#include "core/journal/op.h"
#include "platform/fs_ops.h"

namespace tolvane {

inline constexpr std::string_view kUndoProgressExtension = "undoing";

// `<batch id>.undoing` in the backups folder.
std::filesystem::path undo_progress_path(const std::filesystem::path& backups_dir, std::string_view batch_id);

// The record of one running undo. The file is made when the undo starts;
// a line that cannot be written is reported and the undo goes on.
class UndoProgress {
public:
    UndoProgress(std::filesystem::path backups_dir, std::string batch_id, std::size_t ops);
    UndoProgress(const UndoProgress&) = delete;
    UndoProgress& operator=(const UndoProgress&) = delete;

    // The step at `index` (recorded order) is handled: undone, or kept as
    // `left` (what remains to undo of it).
    void step_done(std::size_t index, const std::optional<Op>& left);
    // The batch's row holds the outcome: the record goes.
    void finished();

private:
    std::filesystem::path file_;
    platform::DurableAppendFile out_;
};

// The steps a progress file says are handled, each with what was left of it.
struct UndoProgressRecord {
    std::string id;
    std::size_t ops = 0;
    std::map<std::size_t, std::optional<Op>> handled;
};

// Reads a progress file's text; none without a readable first line. Lines
// cut short by a kill are passed over.
std::optional<UndoProgressRecord> read_undo_progress(std::string_view text);

// The ops still to undo after the handled ones, in recorded order.
std::vector<Op> ops_left_after(const std::vector<Op>& ops, const UndoProgressRecord& record);

// When an undo of `batch_id` was stopped half-way, writes what it did into
// the batch's row: the notes and inbox rows of the handled steps go back,
// and the row keeps only what is left (or is marked undone when nothing
// is). The progress file then goes. Throws the database's error.
void settle_interrupted_undo(Database& db, const std::filesystem::path& backups_dir, std::string_view batch_id);

// The same for every progress file in the backups folder, at start.
// Returns how many were settled; a failure stops and is thrown.
std::size_t settle_interrupted_undos(Database& db, const std::filesystem::path& backups_dir);

}  // namespace tolvane
