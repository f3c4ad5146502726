#pragma once
// Tells whether what the views show of an index file changed since a given
// moment, whoever wrote it: a connection of the watch's own that never
// writes sees every commit of any other connection, in this process or
// another, as a new data version of SQLite, and then reads the file's count
// of shown changes (see `index_changes` in the schema). A rescan that finds
// nothing new writes only the rows' `seen` stamps, which leave it as it was.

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

// What the views show of the file, as of one moment: equal versions mean
// no shown change between the two moments.
struct IndexVersion {
    std::int64_t changes = 0;         // the file's count of shown changes
    std::int64_t newest_session = 0;  // the highest row of `sessions`
    std::int64_t newest_project = 0;  // the highest row of `projects`

    bool operator==(const IndexVersion&) const = default;
};

class IndexChangeWatch {
public:
    // The file's version now. Taken before reading what it vouches for, so
    // that a write during the reading shows as a change at the next call.
    IndexVersion version();

private:
    friend class IndexChangeWatches;
    IndexChangeWatch(std::filesystem::path file, dev_t device, ino_t inode);

    struct Looked {
        std::optional<Database> db;  // opened at the first version asked
        // The version last read and SQLite's data version then: while that
        // stays, nothing was committed and the version is the same.
        std::optional<std::pair<std::int64_t, IndexVersion>> last;
    };

    const std::filesystem::path file_;
    const dev_t device_;
    const ino_t inode_;
    Guarded<Looked> looked_;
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
