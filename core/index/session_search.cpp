#include "core/index/session_search.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sqlite3.h>

#include "base/diagnostics.h"
#include "core/index/change_watch.h"
#include "core/index/deferred_indexes.h"

namespace tolvane {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Distinct texts by number, each kept once.
class Texts {
public:
    std::uint32_t intern(std::string_view text) {
        if (auto it = numbers_.find(text); it != numbers_.end()) return it->second;
        const auto number = static_cast<std::uint32_t>(texts_.size());
        texts_.emplace_back(text);
        numbers_.emplace(texts_.back(), number);
        return number;
    }
    // Only what find() needs goes; the texts and their numbers stay.
    void forget_lookup() { numbers_ = {}; }
    std::uint32_t find(std::string_view text) const {
        auto it = numbers_.find(text);
        return it == numbers_.end() ? kNone : it->second;
    }
    std::size_t size() const { return texts_.size(); }
    const std::string& operator[](std::uint32_t number) const { return texts_[number]; }

private:
    std::deque<std::string> texts_;  // never moved, so the views below stay valid
    std::unordered_map<std::string_view, std::uint32_t, TextHash, std::equal_to<>> numbers_;
};

// What the search tests of one session.
struct Row {
    std::int64_t rowid = 0;
    std::int64_t modified = 0;
    std::uint32_t daw = 0;
    std::uint32_t name = 0;
    std::uint32_t dir = 0;
    std::uint32_t project = kNone;  // its project's metadata; none without a project row
};

struct Picture {
    IndexVersion version;
    std::vector<Row> rows;  // newest first; saves of one second in rowid order
    Texts daws;
    Texts names;
    Texts dirs;
    Texts metas;
};

std::optional<std::string_view> text_column(sqlite3_stmt* stmt, int column) {
    if (sqlite3_column_type(stmt, column) != SQLITE_TEXT) return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// The picture of the index as `db` reads it now; none when a row holds
// values of other types than the search expects (SQLite's own statement
// then answers).
std::shared_ptr<const Picture> take_picture(Database& db, IndexVersion version) {
    auto picture = std::make_shared<Picture>();
    picture->version = version;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> meta_of_project;
    auto projects = db.prepare("SELECT id, meta_json FROM projects");
    while (projects.step()) {
        const auto id = text_column(projects.handle(), 0);
        const auto meta = text_column(projects.handle(), 1);
        if (!id || !meta) return nullptr;
        meta_of_project.emplace(std::string(*id), picture->metas.intern(*meta));
    }
    auto sessions = db.prepare("SELECT rowid, modified, daw, project_id, name, dir FROM sessions " +
                               indexed_by_if_present(db, "sessions_search"));
    sqlite3_stmt* stmt = sessions.handle();
    while (sessions.step()) {
        const auto daw = text_column(stmt, 2);
        const auto name = text_column(stmt, 4);
        const auto dir = text_column(stmt, 5);
        const int project_type = sqlite3_column_type(stmt, 3);
        if (sqlite3_column_type(stmt, 1) != SQLITE_INTEGER || !daw || !name || !dir ||
            (project_type != SQLITE_NULL && project_type != SQLITE_TEXT)) {
            return nullptr;
        }
        Row row;
        row.rowid = sqlite3_column_int64(stmt, 0);
        row.modified = sqlite3_column_int64(stmt, 1);
        row.daw = picture->daws.intern(*daw);
        row.name = picture->names.intern(*name);
        row.dir = picture->dirs.intern(*dir);
        if (const auto project = text_column(stmt, 3)) {
            if (auto it = meta_of_project.find(*project); it != meta_of_project.end()) row.project = it->second;
        }
        picture->rows.push_back(row);
    }
    picture->names.forget_lookup();
    picture->dirs.forget_lookup();
    picture->metas.forget_lookup();
    std::sort(picture->rows.begin(), picture->rows.end(), [](const Row& a, const Row& b) {
        return a.modified != b.modified ? a.modified > b.modified : a.rowid < b.rowid;
    });
    return picture;
}

// One read of the index from start to end: every statement of the call sees
// the same rows.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Database& db) : db_(db) {
        db_.exec("BEGIN");
        try {
            // The read starts at the first statement that reads the file.
            db_.exec("SELECT 1 FROM sqlite_schema LIMIT 1");
        } catch (...) {
            ignore_failure("ending a read of the index", [&] { db_.exec("ROLLBACK"); });
            throw;
        }
    }
    ~ReadSnapshot() {
        ignore_failure("ending a read of the index", [&] { db_.exec("COMMIT"); });
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Database& db_;
};

// Whether one text matches the pattern, each asked at most once per search.
class Matches {
public:
    Matches(const std::string& pattern, const Texts& texts)
        : pattern_(pattern), texts_(texts), known_(texts.size(), -1) {}
    bool operator()(std::uint32_t number) {
        if (number == kNone) return false;
        auto& known = known_[number];
        if (known < 0) known = sqlite3_strlike(pattern_.c_str(), texts_[number].c_str(), '\\') == 0 ? 1 : 0;
        return known == 1;
    }

private:
    const std::string& pattern_;
    const Texts& texts_;
    std::vector<std::int8_t> known_;
};

// The rowids of the answer, in its order.
std::vector<std::int64_t> pick(const Picture& picture, const std::string& pattern, std::optional<std::string_view> daw,
                               std::uint64_t limit) {
    std::vector<std::int64_t> picked;
    const std::uint32_t wanted_daw = daw ? picture.daws.find(*daw) : kNone;
    if (daw && wanted_daw == kNone) return picked;
    // As SQLite's statement has it: blank text matches every row.
    const bool every = pattern == "%%";
    Matches name(pattern, picture.names);
    Matches dir(pattern, picture.dirs);
    Matches meta(pattern, picture.metas);
    for (const Row& row : picture.rows) {
        if (picked.size() >= limit) break;
        if (daw && row.daw != wanted_daw) continue;
        if (every || name(row.name) || dir(row.dir) || meta(row.project)) picked.push_back(row.rowid);
    }
    return picked;
}

}  // namespace

struct SessionSearchCache::Kept {
    // The picture of the watched index as last taken, shared by the calls.
    KeptForIndex<Picture> picture;
    // Held while one call takes a new picture; the others meanwhile search
    // with SQLite's statement instead of taking the same picture again.
    std::mutex taking;
    std::atomic<std::uint64_t> taken{0};
};

SessionSearchCache::SessionSearchCache(IndexChangeWatches& watches)
    : watches_(watches), kept_(std::make_unique<Kept>()) {}

SessionSearchCache::~SessionSearchCache() = default;

std::uint64_t SessionSearchCache::pictures_taken() const { return kept_->taken.load(); }

std::vector<SessionRow> search_sessions_in_memory(SessionSearchCache& cache, Database& db, std::string_view text,
                                                  std::optional<std::string_view> daw, std::uint64_t limit) {
    auto watch = cache.watches_.of(db);
    const std::string pattern = session_search_pattern(text);
    // A pattern longer than SQLite takes fails there, with SQLite's words.
    const auto longest = static_cast<std::size_t>(sqlite3_limit(db.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1));
    if (!watch || pattern.size() > longest) return query_sessions(db, text, daw, limit);

    const IndexVersion version = watch->version();
    ReadSnapshot snapshot(db);
    // Written to since the version was read: the picture would not match
    // what this call reads.
    if (watch->version() != version) return query_sessions(db, text, daw, limit);
    auto current = [&] {
        auto kept = cache.kept_->picture.get(watch);
        return kept && kept->version == version ? kept : nullptr;
    };
    auto picture = current();
    if (!picture) {
        std::unique_lock taking(cache.kept_->taking, std::try_to_lock);
        if (!taking) return query_sessions(db, text, daw, limit);
        picture = current();
        if (!picture) {
            picture = take_picture(db, version);
            if (!picture) return query_sessions(db, text, daw, limit);
            ++cache.kept_->taken;
            cache.kept_->picture.set(watch, picture);
        }
    }

    std::vector<SessionRow> rows;
    const auto picked = pick(*picture, pattern, daw, limit);
    rows.reserve(picked.size());
    auto read = db.cached("SELECT * FROM sessions WHERE rowid = ?1");
    for (std::int64_t rowid : picked) {
        read->reset();
        read->bind(1, rowid);
        if (!read->step()) return query_sessions(db, text, daw, limit);
        rows.push_back(read_session_row(*read));
    }
    return rows;
}

}  // namespace tolvane
