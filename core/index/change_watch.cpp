/*
 * Finds the watch for a connection's index file by path, device and inode, then answers versions
 * through the watch's own connection. The costlier count query runs only when SQLite's data
 * version has moved.
 */
#include "core/index/change_watch.h"

#include <sys/stat.h>

#include <sqlite3.h>

#include "base/error.h"

namespace tolvane {

std::shared_ptr<IndexChangeWatch> IndexChangeWatches::of(Database& db) {
    if (sqlite3_get_autocommit(db.handle()) == 0) return nullptr;
    const char* name = sqlite3_db_filename(db.handle(), "main");
    if (name == nullptr || *name == '\0') return nullptr;
    struct stat info {};
    if (::stat(name, &info) != 0) return nullptr;

    auto last = last_.lock();
    if (!*last || (*last)->file_ != name || (*last)->device_ != info.st_dev || (*last)->inode_ != info.st_ino) {
        // Holders of the old watch keep it alive; answers kept under it no longer match, as
        // `KeptForIndex` compares pointers.
        last->reset(new IndexChangeWatch(name, info.st_dev, info.st_ino));
    }
    return *last;
}

IndexChangeWatch::IndexChangeWatch(std::filesystem::path file, dev_t device, ino_t inode)
    : file_(std::move(file)), device_(device), inode_(inode) {}

IndexVersion IndexChangeWatch::version() {
    auto looked = looked_.lock();
    // Kept open between calls, because data versions compare only within one connection; the lock
    // serializes its use.
    if (!looked->db) looked->db.emplace(open_index_db(file_));
    Database& db = *looked->db;
    std::int64_t data_version = 0;
    {
        auto stmt = db.cached("PRAGMA data_version");
        if (!stmt->step()) throw Error("the index gave no data version");
        data_version = stmt->column_int64(0);
    }
    if (looked->last && looked->last->first == data_version) return looked->last->second;
    // One statement, so one read of the file.
    auto stmt = db.cached(
        "SELECT (SELECT count FROM index_changes WHERE id = 1), (SELECT max(rowid) FROM sessions), "
        "(SELECT max(rowid) FROM projects)");
    if (!stmt->step()) throw Error("the index gave no version");
    // An empty table's max is NULL and counts as 0.
    IndexVersion version{stmt->column_optional_int64(0).value_or(0), stmt->column_optional_int64(1).value_or(0),
                         stmt->column_optional_int64(2).value_or(0)};
    // A commit between the two reads pairs old data version 7 with newer counts; the next call
    // finds 8 and reads again.
    looked->last.emplace(data_version, version);
    return version;
}

}  // namespace tolvane
