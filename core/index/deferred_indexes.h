#pragma once
// Filling an empty sessions table in many short batches: the indexes ordered
// by modification time take each batch's rows at scattered places, so every
// commit rewrites most of their pages. Built once after the rows are in,
// they cost a fraction of that. While they are away, queries still answer
// the same rows (reading the table instead).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/database.h"

namespace tolvane {

// Rows after which deferred indexes are built even though the filling goes
// on, so that building them never holds other writers up for long.
inline constexpr std::uint64_t kDeferredIndexRowLimit = 250'000;

class DeferredSessionIndexes {
public:
    // Drops the time-ordered session indexes when the sessions table is
    // empty and the connection is in no transaction; otherwise does nothing.
    explicit DeferredSessionIndexes(Database& db);
    // Builds them again as they were defined (a failure is left to the
    // next opening of the index, which builds whatever the schema misses).
    ~DeferredSessionIndexes();
    DeferredSessionIndexes(const DeferredSessionIndexes&) = delete;
    DeferredSessionIndexes& operator=(const DeferredSessionIndexes&) = delete;

    bool deferred() const { return !definitions_.empty(); }
    // Builds them now, once; later calls and the end do nothing more.
    void build() noexcept;

private:
    Database& db_;
    std::vector<std::string> definitions_;  // of the indexes set aside
};

// Whether the index named `name` exists (queries that name an index must
// read without it while it is deferred).
bool index_exists(Database& db, std::string_view name);

// "INDEXED BY {name}" for a statement's FROM clause while that index exists,
// else nothing: a deferred index is read around, never named.
std::string indexed_by_if_present(Database& db, std::string_view name);

}  // namespace tolvane
