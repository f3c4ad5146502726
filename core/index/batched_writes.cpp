#include "core/index/batched_writes.h"

#include <sqlite3.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/index/writer_turns.h"

namespace tolvane {

BatchedWrites::BatchedWrites(Database& db, std::size_t max_rows, std::chrono::milliseconds max_hold)
    : db_(db), max_rows_(max_rows), max_hold_(max_hold) {}

BatchedWrites::~BatchedWrites() {
    // Reached with an open batch only when the writer is left by a failure,
    // which its caller reports.
    ignore_failure("committing the writes made before a failure", [&] { flush(); });
}

void BatchedWrites::before_write() {
    if (open_ || sqlite3_get_autocommit(db_.handle()) == 0) return;
    db_.exec("BEGIN IMMEDIATE");
    open_ = true;
    rows_ = 0;
    opened_ = std::chrono::steady_clock::now();
}

void BatchedWrites::after_write() {
    if (!open_) return;
    require_batch_alive();
    ++rows_;
    if (rows_ >= max_rows_ || std::chrono::steady_clock::now() - opened_ >= max_hold_) flush();
}

void BatchedWrites::flush() {
    if (!open_) return;
    require_batch_alive();
    open_ = false;
    db_.exec("COMMIT");
    give_waiting_writers_a_turn();
}

void BatchedWrites::require_batch_alive() {
    if (sqlite3_get_autocommit(db_.handle()) == 0) return;
    // A statement whose failure was passed over (a full disk, an I/O error)
    // rolled the whole batch back: the rows written since it opened are
    // gone, and a walk going on would prune them as unseen.
    open_ = false;
    throw Error("the index rolled back writes after a failed statement (is the disk full?)");
}

}  // namespace tolvane
