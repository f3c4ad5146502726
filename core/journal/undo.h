#pragma once
// Undo of a journal batch: a dry run over a simulated view of the disk that
// refuses to overwrite newer work, then the ops undone newest first.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "core/index/database.h"
#include "core/journal/op.h"

namespace tolvane {

// The state paths will be in once the newer ops have been undone. Paths are
// compared component by component; a trailing separator does not count.
struct UndoViews {
    std::map<std::filesystem::path, bool> exists;
    // None: the content is not known.
    std::map<std::filesystem::path, std::optional<std::uint64_t>> content;
};

// Whether `path` will exist: the nearest entry of the view at the path or
// above it decides; without one, the disk does.
bool simulated_exists(const UndoViews& views, const std::filesystem::path& path);

// The dry run. Throws "Nothing was undone: {}{}. Undoing now would overwrite
// newer work." when any step would; changes nothing on the disk.
void check_undo(const std::vector<Op>& ops);

struct UndoResult {
    std::size_t undone = 0;        // ops undone or found with nothing to undo
    std::optional<Error> error;    // why the walk stopped, if it did
};

// Undoes the ops newest first, stopping at the first step that fails.
UndoResult undo_ops(const std::vector<Op>& ops);

// Rescans every library root after a complete undo; its failures are the
// callee's to swallow.
using RescanRoots = std::function<void(Database&)>;

// The body of the undo_batch command: its own connection on `db_path`, the
// dry run, the undo, and the journal row updated to what is left. Two undos
// of one batch never run at once: the second is refused.
void undo_batch(const std::filesystem::path& db_path, std::string_view id, const RescanRoots& rescan_roots);

}  // namespace tolvane
