#pragma once
// Groups many small writes of one connection into short transactions.
//
// A commit rewrites the touched pages into the write-ahead log; a walk that
// commits often writes the same index pages over and over and spends most
// of its time there. Batches are closed by their age alone, so a fast walk
// commits rarely while other writers are still held up only briefly: after
// each commit, writers of this program that wait for the index get their
// turn before the next batch opens (writer_turns.h). A connection that is
// already inside a transaction of its caller is left to that transaction.

#include <chrono>
#include <cstddef>
#include <limits>

#include "core/index/database.h"

namespace tolvane {

// No limit on the rows of a batch by default: its age decides.
inline constexpr std::size_t kWriteBatchRows = std::numeric_limits<std::size_t>::max();
inline constexpr std::chrono::milliseconds kWriteBatchHold{250};

class BatchedWrites {
public:
    explicit BatchedWrites(Database& db, std::size_t max_rows = kWriteBatchRows,
                           std::chrono::milliseconds max_hold = kWriteBatchHold);
    // Commits what is open; what was written stays written even when the
    // batch is left by a failure, as it would with one commit per row.
    ~BatchedWrites();
    BatchedWrites(const BatchedWrites&) = delete;
    BatchedWrites& operator=(const BatchedWrites&) = delete;

    // Call before a write: opens a batch when none is open.
    void before_write();
    // Call after a write: commits when the batch is full or old enough.
    // Both this and flush throw when the open batch was rolled back by a
    // failed statement that its writer passed over.
    void after_write();
    // Commits the open batch, if any.
    void flush();

private:
    void require_batch_alive();

    Database& db_;
    const std::size_t max_rows_;
    const std::chrono::milliseconds max_hold_;
    bool open_ = false;
    std::size_t rows_ = 0;
    std::chrono::steady_clock::time_point opened_;
};

}  // namespace tolvane
