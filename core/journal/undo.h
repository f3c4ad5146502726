#pragma once
// Undo of a journal batch: a dry run over a simulated view of the disk that
// refuses to overwrite newer work, then the ops undone newest first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/guarded.h"
#include "core/index/database.h"
#include "core/journal/op.h"

namespace tolvane {

// The state paths will be in once the newer ops have been undone. Paths are
// compared component by component; a trailing separator does not count.
struct UndoViews {
    std::map<std::filesystem::path, bool> exists;
    // None: the content is not known.
    std::map<std::filesystem::path, std::optional<std::uint64_t>> content;
    // A move taken back: what lies below the key will be where it lies
    // below the value now.
    std::map<std::filesystem::path, std::filesystem::path> moved_back;
};

// Where on the disk the content `path` will have is now, the moves taken
// back by newer steps followed.
std::filesystem::path disk_path(const UndoViews& views, const std::filesystem::path& path);

// Whether `path` will exist: the nearest entry of the view at the path or
// above it decides; without one, the disk does.
bool simulated_exists(const UndoViews& views, const std::filesystem::path& path);

// The dry run. Throws "Nothing was undone: {}{}. Undoing now would overwrite
// newer work." when any step would; changes nothing on the disk.
void check_undo(const std::vector<Op>& ops);

// A step whose undo the trash refused: it stays as `left` (what is still to
// undo of it) and `why` says which path was kept and why.
struct KeptStep {
    std::size_t index = 0;  // in recorded order
    Op left;
    std::string why;
};

struct UndoResult {
    std::size_t undone = 0;      // ops undone or found with nothing to undo
    std::vector<KeptStep> kept;  // newest first
    std::optional<Error> error;  // why the walk stopped, if it did
    // The index (recorded order) of the step that stopped the walk.
    std::optional<std::size_t> stopped_at;
    // What is still to undo, in recorded order: the steps not reached, the
    // one that failed, and what is left of each kept one.
    std::vector<Op> left;
};

// Told after each step is handled: its index in recorded order and what is
// left of it (none when it was undone whole).
using UndoStepDone = std::function<void(std::size_t index, const std::optional<Op>& left)>;

// Undoes the ops newest first. A step the trash refuses is kept and the walk
// goes on; any other failure stops it.
UndoResult undo_ops(const std::vector<Op>& ops, const UndoStepDone& step_done = {});

// Rescans every library root after a complete undo; its failures are the
// callee's to swallow.
using RescanRoots = std::function<void(Database&)>;

// The batches whose undo runs now; the application state owns the one set.
using RunningUndos = Guarded<std::set<std::string>>;

// The body of the undo_batch command: its own connection on `db_path`, the
// dry run, the undo, and the journal row updated to what is left. Its
// progress is recorded in `backups_dir` step by step, so an undo stopped by
// a kill is settled at the next start or by the next undo of the batch. Two
// undos of one batch (claimed in `running`) never run at once: the second
// is refused.
void undo_batch(RunningUndos& running, const std::filesystem::path& db_path, const std::filesystem::path& backups_dir,
                std::string_view id, const RescanRoots& rescan_roots, const UndoStepDone& step_done = {});

}  // namespace tolvane
