#include "core/index/batched_writes.h"

#include <sqlite3.h>

#include "base/diagnostics.h"

namespace tolvane {

BatchedWrites::BatchedWrites(Database& db, std::size_t max_rows, std::chrono::milliseconds max_hold)
    : db_(db), max_rows_(max_rows), max_hold_(max_hold) {}

BatchedWrites::~BatchedWrites() {
    // A failed commit is rolled back by SQLite; nothing else to do here.
    ignore_failure("committing the last batch", [&] { flush(); });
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
    ++rows_;
    if (rows_ >= max_rows_ || std::chrono::steady_clock::now() - opened_ >= max_hold_) flush();
}

void BatchedWrites::flush() {
    if (!open_) return;
    open_ = false;
    if (sqlite3_get_autocommit(db_.handle()) != 0) return;  // a failed statement already ended it
    db_.exec("COMMIT");
}

}  // namespace tolvane
