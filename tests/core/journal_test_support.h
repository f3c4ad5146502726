#pragma once
// Helpers shared by the journal and history tests: a trash that keeps what it
// is given in a folder of its own, a tree fingerprint for byte-for-byte
// comparisons, and small index helpers.

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "core/index/database.h"
#include "core/journal/content_hash.h"
#include "core/journal/history_entry.h"
#include "platform/trash.h"
#include "tests/fixtures/temp_dir.h"

namespace tolvane {

inline void PrintTo(const HistoryEntry& e, std::ostream* os) { *os << json_compact(Json(e)); }

}  // namespace tolvane

namespace tolvane::testing {

// Replaces the desktop trash: each path given is renamed into `folder`
// under a numbered name, or refused with `failure` when that is set.
class FolderTrash {
public:
    explicit FolderTrash(std::filesystem::path folder)
        : folder_(std::move(folder)), override_([this](const std::filesystem::path& p) { take(p); }) {
        std::filesystem::create_directories(folder_);
    }
    std::string failure;
    std::vector<std::filesystem::path> taken;  // original paths, in order

private:
    void take(const std::filesystem::path& p) {
        if (!failure.empty()) throw Error(failure);
        std::error_code ec;
        std::filesystem::rename(p, folder_ / fmt::format("{}-{}", taken.size(), p.filename().string()), ec);
        if (ec) throw Error::system(ec);
        taken.push_back(p);
    }
    std::filesystem::path folder_;
    platform::ScopedTrashOverride override_;
};

// Every entry below `root` (relative path) with its kind and content hash
// or link target: two equal fingerprints are byte-for-byte equal trees.
inline std::map<std::string, std::string> tree_fingerprint(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto rel = it->path().lexically_relative(root).string();
        const auto status = it->symlink_status();
        if (fs::is_symlink(status)) {
            out[rel] = "link:" + fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            out[rel] = "dir";
        } else {
            out[rel] = "file:" + hash_hex(hash_file(it->path()));
        }
    }
    return out;
}

inline std::int64_t count_rows(Database& db, const std::string& sql) {
    auto stmt = db.prepare(sql);
    return stmt.step() ? stmt.column_int64(0) : 0;
}

inline void add_note(Database& db, const std::string& session_path, const std::string& body) {
    db.prepare(
          "INSERT INTO notes(session_path, body, tag, created_at) VALUES (?1, ?2, NULL, '2025-01-01T00:00:00+00:00')")
        .bind(1, session_path)
        .bind(2, body)
        .run();
}

inline std::string note_path(Database& db, const std::string& body) {
    auto stmt = db.prepare("SELECT session_path FROM notes WHERE body = ?1");
    stmt.bind(1, body);
    return stmt.step() ? stmt.column_text(0) : std::string("<none>");
}

}  // namespace tolvane::testing
