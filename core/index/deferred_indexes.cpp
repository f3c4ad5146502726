#include "core/index/deferred_indexes.h"

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sqlite3.h>

#include "base/diagnostics.h"

namespace tolvane {

namespace {

// The indexes keyed first by `modified` (or by a handful of DAW keys, then
// `modified`); the others follow the order a walk writes in.
constexpr std::array<std::string_view, 3> kTimeOrderedIndexes = {"sessions_search", "sessions_daw",
                                                                 "sessions_modified"};

}  // namespace

DeferredSessionIndexes::DeferredSessionIndexes(Database& db) : db_(db) {
    if (sqlite3_get_autocommit(db_.handle()) == 0) return;
    // A writer holding the index past the busy timeout only means the
    // indexes stay.
    ignore_failure("setting the session indexes aside", [&] {
        Transaction tx(db_);
        auto any = db_.prepare("SELECT EXISTS (SELECT 1 FROM sessions)");
        if (!any.step() || any.column_int64(0) != 0) return;
        any.reset();
        std::vector<std::string> definitions;
        auto definition = db_.prepare("SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?1");
        for (const auto name : kTimeOrderedIndexes) {
            definition.reset();
            definition.bind(1, name);
            if (!definition.step()) continue;
            definitions.push_back(definition.column_text(0));
            definition.reset();
            db_.exec(fmt::format("DROP INDEX {}", name));
        }
        tx.commit();
        definitions_ = std::move(definitions);
    });
}

DeferredSessionIndexes::~DeferredSessionIndexes() { build(); }

void DeferredSessionIndexes::build() noexcept {
    const auto definitions = std::exchange(definitions_, {});
    for (const auto& sql : definitions) {
        // Queries answer the same without it, and the next opening of the
        // index builds it.
        ignore_failure("building a session index set aside", [&] { db_.exec(sql); });
    }
}

bool index_exists(Database& db, std::string_view name) {
    auto stmt = db.cached("SELECT 1 FROM sqlite_schema WHERE type = 'index' AND name = ?1");
    stmt->bind(1, name);
    return stmt->step();
}

std::string indexed_by_if_present(Database& db, std::string_view name) {
    return index_exists(db, name) ? fmt::format("INDEXED BY {}", name) : std::string();
}

}  // namespace tolvane
