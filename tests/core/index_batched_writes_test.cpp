#include "core/index/batched_writes.h"

#include <gtest/gtest.h>

#include "base/error.h"
#include "core/index/settings.h"
#include "tests/fixtures/temp_dir.h"

using namespace tolvane;
using tolvane::testing::TempDir;

namespace {

void write_rows(BatchedWrites& batch, Database& db, int from, int to) {
    for (int i = from; i < to; ++i) {
        batch.before_write();
        put_setting(db, "k" + std::to_string(i), "v");
        batch.after_write();
    }
}

std::size_t rows_seen_by_another_connection(const std::filesystem::path& file) {
    Database other = open_index_db(file);
    return read_all_settings(other).size();
}

}  // namespace

TEST(BatchedWrites, CommitsFullBatchesAndTheRestOnTheWayOut) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    Database db = open_index_db(file);
    {
        BatchedWrites batch(db, 4, std::chrono::hours(1));
        write_rows(batch, db, 0, 6);
        EXPECT_EQ(rows_seen_by_another_connection(file), 4u);  // one full batch of 4
    }
    EXPECT_EQ(rows_seen_by_another_connection(file), 6u);
}

TEST(BatchedWrites, ABatchIsClosedByItsAgeAndNotByItsRowsUnlessAskedTo) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    Database db = open_index_db(file);
    {
        BatchedWrites batch(db, kWriteBatchRows, std::chrono::hours(1));
        write_rows(batch, db, 0, 2000);
        EXPECT_EQ(rows_seen_by_another_connection(file), 0u);  // young: nothing committed yet
        batch.flush();
        EXPECT_EQ(rows_seen_by_another_connection(file), 2000u);
    }
    BatchedWrites aged(db, kWriteBatchRows, std::chrono::milliseconds(0));
    write_rows(aged, db, 2000, 2003);
    EXPECT_EQ(rows_seen_by_another_connection(file), 2003u);  // each write is old enough at once
}

TEST(BatchedWrites, LeavesACallersTransactionToTheCaller) {
    TempDir dir;
    const auto file = dir / "index.sqlite";
    Database db = open_index_db(file);
    {
        Transaction outer(db);
        BatchedWrites batch(db, 2, std::chrono::hours(1));
        write_rows(batch, db, 0, 5);
        batch.flush();
        // Left without commit: the caller's rollback takes every row back.
    }
    EXPECT_EQ(rows_seen_by_another_connection(file), 0u);
}

TEST(BatchedWrites, ABatchThatAFailedStatementRolledBackIsNotPassedOverSilently) {
    // A failure inside the batch that its writer passed over (a full disk)
    // took every row of the batch with it: the writer must stop, or a walk
    // would go on and prune those rows as unseen.
    TempDir dir;
    const auto file = dir / "index.sqlite";
    Database db = open_index_db(file);
    BatchedWrites batch(db, 100, std::chrono::hours(1));
    write_rows(batch, db, 0, 3);
    db.exec("ROLLBACK");  // what SQLite does itself after some failures
    batch.before_write();
    put_setting(db, "k3", "v");
    EXPECT_THROW(batch.after_write(), Error);
    EXPECT_NO_THROW(batch.flush());  // nothing is left open to commit
    EXPECT_EQ(rows_seen_by_another_connection(file), 1u);
}
