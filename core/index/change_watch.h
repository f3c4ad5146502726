#pragma once
// Tells whether an index file was written since a given moment, whoever
// wrote it: a connection of the watch's own that never writes sees every
// commit of any other connection, in this process or another, as a new
// data version of SQLite.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <sys/types.h>

#include "base/guarded.h"
#include "core/index/database.h"

namespace tolvane {

class IndexChangeWatches;

class IndexChangeWatch {
public:
    // The file's data version now: equal versions mean no commit between
    // the two calls. Taken before reading what it vouches for, so that a
    // write during the reading shows as a change at the next call.
    std::int64_t version();

private:
    friend class IndexChangeWatches;
    IndexChangeWatch(std::filesystem::path file, dev_t device, ino_t inode);

    const std::filesystem::path file_;
    const dev_t device_;
    const ino_t inode_;
    Guarded<std::optional<Database>> db_;  // opened at the first version asked
};

// The watch of the index file last asked about, shared by whoever keeps
// answers worked out from that file; the application state owns one.
class IndexChangeWatches {
public:
    // The watch of the file `db` is connected to; none for a connection
    // without a file (an in-memory index) or inside a transaction of its
    // caller (whose own writes the watch cannot see yet). Kept for the last
    // file asked about, and replaced when another file, or a new file at
    // the same path, is asked about.
    std::shared_ptr<IndexChangeWatch> of(Database& db);

private:
    Guarded<std::shared_ptr<IndexChangeWatch>> last_;
};

// What was last worked out from a watched index file, shared by the calls:
// replaced whole, and none for another file than the one it came from.
template <typename T>
class KeptForIndex {
public:
    std::shared_ptr<const T> get(const std::shared_ptr<IndexChangeWatch>& watch) {
        return kept_.with([&](const Entry& entry) { return watch == entry.watch ? entry.kept : nullptr; });
    }
    void set(std::shared_ptr<IndexChangeWatch> watch, std::shared_ptr<const T> kept) {
        kept_.with([&](Entry& entry) { entry = Entry{std::move(watch), std::move(kept)}; });
    }

private:
    struct Entry {
        std::shared_ptr<IndexChangeWatch> watch;
        std::shared_ptr<const T> kept;
    };
    Guarded<Entry> kept_;
};

}  // namespace tolvane
