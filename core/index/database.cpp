#include "core/index/database.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "core/index/index_size_limit.h"
#include "core/index/writer_turns.h"

namespace tolvane {

namespace {

std::string sqlite_errmsg_or_code(sqlite3* db, int rc) {
    return (db && sqlite3_errcode(db) == rc) ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
}

// Failures of the index file itself: it cannot be opened, read or written
// (a full disk, a read-only, missing or damaged file).
bool is_file_failure(int rc) {
    switch (rc & 0xff) {
        case SQLITE_IOERR:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_PERM:
        case SQLITE_NOLFS: return true;
        default: return false;
    }
}

// The page size of a new index file (an existing one keeps its own: SQLite
// takes the setting only while the file is empty). A walk of a big library
// writes its rows in a quarter of the log frames of 4 KiB pages, each with
// its own header and write, and its B-trees split a quarter as often.
constexpr int kIndexPageBytes = 16 * 1024;
constexpr std::uint64_t kCheckpointLogBytes = 1000 * 4096;
constexpr int kCachePages = 500;

constexpr std::string_view kReadingIndex = "reading index ";
constexpr std::string_view kWritingIndex = "writing index ";

// Whether `stmt` only reads. SQLite counts transaction control as read-only,
// yet a COMMIT is where a full disk shows.
bool only_reads(sqlite3_stmt* stmt) {
    if (stmt == nullptr || sqlite3_stmt_readonly(stmt) == 0) return false;
    const char* sql = sqlite3_sql(stmt);
    std::string_view text = sql ? sql : "";
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    std::string word;
    for (char c : text) {
        if (!std::isalpha(static_cast<unsigned char>(c))) break;
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return word != "BEGIN" && word != "COMMIT" && word != "END" && word != "ROLLBACK" && word != "SAVEPOINT" &&
           word != "RELEASE";
}

// SQLite's message; a failure of the file names the file, so the user knows
// which one is full, read-only or damaged. `stmt`, when given, tells a read
// from a write.
Error sqlite_error(sqlite3* db, int rc, sqlite3_stmt* stmt = nullptr) {
    // The connection's message is the detailed one when it belongs to this code.
    Error error(sqlite_errmsg_or_code(db, rc));
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    if (!is_file_failure(rc) || file == nullptr || *file == '\0') return error;
    return error.context(fmt::format("{}{}", only_reads(stmt) ? kReadingIndex : kWritingIndex, file));
}

Error sqlite_error(sqlite3* db) {
    if (!db) return Error("out of memory");
    return sqlite_error(db, sqlite3_errcode(db));
}

const char* storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "an integer";
        case SQLITE_FLOAT: return "a real number";
        case SQLITE_TEXT: return "text";
        case SQLITE_BLOB: return "a blob";
        case SQLITE_NULL: return "NULL";
        default: return "an unknown value";
    }
}

// Runs each statement of `sql` from the start of the text; a statement that
// yields rows is stepped to its end without reading them.
void run_batch(sqlite3* db, std::string_view sql) {
    const char* at = sql.data();
    const char* end = sql.data() + sql.size();
    while (at < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, at, static_cast<int>(end - at), &raw, &tail);
        if (rc != SQLITE_OK) throw sqlite_error(db, rc, raw);
        if (raw == nullptr) break;  // only white space or comments left
        Statement stmt(db, raw);
        stmt.run();
        at = tail;
    }
}

}  // namespace

// ---- Statement ----

Statement::~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      names_(std::move(other.names_)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        if (stmt_) sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        names_ = std::move(other.names_);
    }
    return *this;
}

void Statement::fail_last() const { throw sqlite_error(db_); }

void Statement::check_bind(int rc) const {
    if (rc != SQLITE_OK) throw sqlite_error(db_, rc);
}

Statement& Statement::bind(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    // A non-null pointer even for empty text, so it binds '' and not NULL.
    const char* data = text.empty() ? "" : text.data();
    check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_unowned(int index, std::string_view text) {
    const char* data = text.empty() ? "" : text.data();
    check_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind_null(int index) {
    check_bind(sqlite3_bind_null(stmt_, index));
    return *this;
}

bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw sqlite_error(db_, rc, stmt_);
}

std::int64_t Statement::run() {
    while (step()) {
    }
    return sqlite3_changes64(db_);
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

int Statement::column_index(std::string_view name) const {
    if (names_.empty()) {
        int count = column_count();
        names_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const char* n = sqlite3_column_name(stmt_, i);
            names_.emplace_back(n ? n : "");
        }
    }
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name) return static_cast<int>(i);
    }
    throw Error(fmt::format("no column named `{}` in the result", name));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

void Statement::expect_type(int column, int type, const char* wanted) const {
    int found = sqlite3_column_type(stmt_, column);
    if (found == type) return;
    const char* name = sqlite3_column_name(stmt_, column);
    throw Error(fmt::format("column `{}` holds {}, expected {}", name ? name : "?", storage_class_name(found), wanted));
}

std::int64_t Statement::column_int64(int column) const {
    expect_type(column, SQLITE_INTEGER, "an integer");
    return sqlite3_column_int64(stmt_, column);
}

std::string Statement::column_text(int column) const { return std::string(column_text_view(column)); }

std::string_view Statement::column_text_view(int column) const {
    expect_type(column, SQLITE_TEXT, "text");
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr) {
        if (sqlite3_errcode(db_) == SQLITE_NOMEM) fail_last();
        return {};
    }
    return {data, static_cast<std::size_t>(size)};
}

std::optional<std::int64_t> Statement::column_optional_int64(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_int64(column);
}

std::optional<std::string> Statement::column_optional_text(int column) const {
    if (is_null(column)) return std::nullopt;
    return column_text(column);
}

// ---- CachedStatement ----

CachedStatement::~CachedStatement() {
    if (lent_) {
        lent_->reset();
        *in_use_ = false;
    }
}

// ---- Database ----

Database::~Database() { close(); }

void Database::close() {
    cache_.clear();  // statements go before their connection
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
    }
    return *this;
}

CachedStatement Database::cached(std::string_view sql) {
    auto it = cache_.find(std::string(sql));
    if (it == cache_.end()) {
        auto entry = std::make_unique<CacheEntry>(CacheEntry{prepare(sql), false});
        it = cache_.emplace(std::string(sql), std::move(entry)).first;
    }
    CacheEntry& entry = *it->second;
    if (entry.in_use) return CachedStatement(prepare(sql));
    entry.in_use = true;
    entry.statement.reset();
    return CachedStatement(&entry.statement, &entry.in_use);
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
    if (rc != SQLITE_OK) throw sqlite_error(db_, rc);
    if (raw == nullptr) throw Error("empty SQL statement");
    return Statement(db_, raw);
}

void Database::exec(std::string_view sql) { run_batch(db_, sql); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

// ---- Transaction ----

Transaction::Transaction(Database& db) : db_(&db) {
    db_->exec("BEGIN IMMEDIATE");
    open_ = true;
}

Transaction::~Transaction() {
    if (!open_) return;
    // Nothing to report from a destructor: a failed rollback leaves SQLite
    // to roll back when the connection closes.
    sqlite3_exec(db_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    db_->exec("COMMIT");
    open_ = false;
}

// ---- opening ----

void set_up_sqlite_library() {
    // Refused (and harmless) once the library has started.
    static_cast<void>(sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0));
}

Database open_index_db(const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) throw Error::system(ec).context(fmt::format("creating {}", path.parent_path().string()));
    }

    const std::string opening = fmt::format("opening index {}", path.string());
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // Even a failed open may hand out a handle that must be closed.
    Database db(raw);
    if (rc != SQLITE_OK) throw Error(sqlite_errmsg_or_code(raw, rc)).context(opening);

    try {
        // Waits as SQLite's busy timeout does, taking turns with a walk.
        wait_for_writer_turns(raw, index_busy_timeout());
        // SQLite opens the file lazily: a damaged or unreadable file shows
        // only here, at the first statement.
        db.exec(fmt::format("PRAGMA page_size = {};", kIndexPageBytes));
        db.exec(index_schema_sql());
        db.exec("PRAGMA synchronous = NORMAL;");
        // A long walk lets the log grow past its usual size before it
        // checkpoints; the log is cut back to this when it starts over.
        db.exec("PRAGMA journal_size_limit = 67108864;");
        const auto page_bytes = [&] {
            auto page = db.prepare("PRAGMA page_size");
            return static_cast<std::uint64_t>(page.step() ? page.column_int64(0) : kIndexPageBytes);
        }();
        // The cache holds as many pages as SQLite's usual 2,000 KiB of 4 KiB
        // pages: searches that read a few hundred rows at scattered places
        // find them there again, whatever the file's page size.
        db.exec(fmt::format("PRAGMA cache_size = {};", kCachePages));
        // The log is checkpointed at as many bytes as with SQLite's usual
        // 1,000 pages of 4 KiB, whatever the file's page size.
        db.exec(fmt::format("PRAGMA wal_autocheckpoint = {};",
                            std::max<std::uint64_t>(1, kCheckpointLogBytes / page_bytes)));
        if (const auto limit = index_size_limit()) {
            db.exec(fmt::format("PRAGMA max_page_count = {};", std::max<std::uint64_t>(1, limit() / page_bytes)));
        }
    } catch (const Error& e) {
        // Said once, as opening: the file's own context adds nothing here.
        const auto& chain = e.chain();
        const bool names_file =
            chain.size() > 1 && (chain.front().starts_with(kReadingIndex) || chain.front().starts_with(kWritingIndex));
        Error cause(chain.back());
        for (std::size_t i = chain.size() - 1; i-- > (names_file ? 1 : 0);) cause = cause.context(chain[i]);
        throw cause.context(opening);
    }
    return db;
}

DurableWrites::DurableWrites(Database& db) : db_(&db) { db_->exec("PRAGMA synchronous = FULL;"); }

DurableWrites::~DurableWrites() {
    // On failure the connection stays on FULL: slower, never less safe.
    ignore_failure("going back to normal syncing", [&] { db_->exec("PRAGMA synchronous = NORMAL;"); });
}

}  // namespace tolvane
