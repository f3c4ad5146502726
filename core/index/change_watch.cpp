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
        last->reset(new IndexChangeWatch(name, info.st_dev, info.st_ino));
    }
    return *last;
}

IndexChangeWatch::IndexChangeWatch(std::filesystem::path file, dev_t device, ino_t inode)
    : file_(std::move(file)), device_(device), inode_(inode) {}

std::int64_t IndexChangeWatch::version() {
    auto db = db_.lock();
    if (!*db) db->emplace(open_index_db(file_));
    auto stmt = (*db)->cached("PRAGMA data_version");
    if (!stmt->step()) throw Error("the index gave no data version");
    return stmt->column_int64(0);
}

}  // namespace tolvane
