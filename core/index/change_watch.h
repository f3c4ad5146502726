#pragma once
// Tells whether an index file was written since a given moment, whoever
// wrote it: a connection of the watch's own that never writes sees every
// commit of any other connection, in this process or another, as a new
// data version of SQLite.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <sys/types.h>

#include "core/index/database.h"

namespace tolvane {

class IndexChangeWatch {
public:
    // The watch of the file `db` is connected to; none for a connection
    // without a file (an in-memory index) or inside a transaction of its
    // caller (whose own writes the watch cannot see yet). Kept for the last
    // file asked about, and replaced when another file, or a new file at
    // the same path, is asked about.
    static std::shared_ptr<IndexChangeWatch> of(Database& db);

    // The file's data version now: equal versions mean no commit between
    // the two calls. Taken before reading what it vouches for, so that a
    // write during the reading shows as a change at the next call.
    std::int64_t version();

private:
    IndexChangeWatch(std::filesystem::path file, dev_t device, ino_t inode);

    const std::filesystem::path file_;
    const dev_t device_;
    const ino_t inode_;
    std::mutex mutex_;
    std::optional<Database> db_;  // opened at the first version asked
};

// What was last worked out from a watched index file, shared by the calls:
// replaced whole, and none for another file than the one it came from.
template <typename T>
class KeptForIndex {
public:
    std::shared_ptr<const T> get(const std::shared_ptr<IndexChangeWatch>& watch) {
        std::lock_guard lock(mutex_);
        return watch == watch_ ? kept_ : nullptr;
    }
    void set(std::shared_ptr<IndexChangeWatch> watch, std::shared_ptr<const T> kept) {
        std::lock_guard lock(mutex_);
        watch_ = std::move(watch);
        kept_ = std::move(kept);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<IndexChangeWatch> watch_;
    std::shared_ptr<const T> kept_;
};

}  // namespace tolvane
