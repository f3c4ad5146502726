#pragma once
// The index database: one SQLite file shared by every subsystem. Connections
// are opened here with the schema applied; Statement is the one way code
// reads and writes rows, with strict typed column reads.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tolvane {

// How long a statement that meets another connection's lock keeps retrying.
inline constexpr std::chrono::milliseconds kIndexBusyTimeout{5000};

class Statement {
public:
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* handle() const { return stmt_; }

    // Parameters are numbered from 1, as in "?1". Text is copied.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::nullopt_t) { return bind_null(index); }
    Statement& bind_null(int index);
    // Text that is not copied: it must stay put until the statement has
    // stepped and been reset (for a row written at once, the row itself).
    Statement& bind_unowned(int index, std::string_view text);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind_null(index);
    }

    // Runs the statement one row further: true while a row is available,
    // false once it is done. SQLite's failures become Error.
    bool step();
    // Runs to the end, ignoring rows; returns the number of rows changed.
    std::int64_t run();
    // Ready to run again; bindings are cleared too.
    void reset();

    int column_count() const;
    // The result column's index by its name; Error when there is none.
    int column_index(std::string_view name) const;
    bool is_null(int column) const;

    // Strict typed reads: a value of another storage class is an Error
    // naming the column. The optional forms accept NULL.
    std::int64_t column_int64(int column) const;
    std::string column_text(int column) const;
    // The same text without a copy, valid until the statement steps, resets
    // or reads the column as another type.
    std::string_view column_text_view(int column) const;
    std::optional<std::int64_t> column_optional_int64(int column) const;
    std::optional<std::string> column_optional_text(int column) const;

    bool is_null(std::string_view name) const { return is_null(column_index(name)); }
    std::int64_t column_int64(std::string_view name) const { return column_int64(column_index(name)); }
    std::string column_text(std::string_view name) const { return column_text(column_index(name)); }
    std::optional<std::int64_t> column_optional_int64(std::string_view name) const {
        return column_optional_int64(column_index(name));
    }
    std::optional<std::string> column_optional_text(std::string_view name) const {
        return column_optional_text(column_index(name));
    }

private:
    [[noreturn]] void fail_last() const;
    void check_bind(int rc) const;
    void expect_type(int column, int type, const char* wanted) const;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    mutable std::vector<std::string> names_;  // filled on the first lookup by name
};

// A statement from a connection's cache, lent for one use and reset when the
// loan ends (so it holds no read snapshot afterwards).
class CachedStatement {
public:
    CachedStatement(Statement* lent, bool* in_use) : lent_(lent), in_use_(in_use) {}
    explicit CachedStatement(Statement own) : own_(std::move(own)) {}
    ~CachedStatement();
    CachedStatement(const CachedStatement&) = delete;
    CachedStatement& operator=(const CachedStatement&) = delete;

    Statement& operator*() { return own_ ? *own_ : *lent_; }
    Statement* operator->() { return &**this; }

private:
    Statement* lent_ = nullptr;
    bool* in_use_ = nullptr;
    std::optional<Statement> own_;
};

class Database {
public:
    // Takes ownership of an open connection.
    explicit Database(sqlite3* db) : db_(db) {}
    ~Database();
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* handle() const { return db_; }

    Statement prepare(std::string_view sql);
    // The statement for `sql` prepared once per connection, for statements
    // run many times in a row (a scan's upserts). While one loan of `sql` is
    // out, a second one gets a freshly prepared statement.
    CachedStatement cached(std::string_view sql);
    // Runs every statement of `sql` in turn, each to its end; rows are ignored.
    void exec(std::string_view sql);
    // Rows changed by the last INSERT, UPDATE or DELETE on this connection.
    std::int64_t changes() const;
    std::int64_t last_insert_rowid() const;

private:
    struct CacheEntry {
        Statement statement;
        bool in_use = false;
    };
    void close();

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, std::unique_ptr<CacheEntry>> cache_;
};

// BEGIN IMMEDIATE on construction; COMMIT by commit(); ROLLBACK when left
// without a commit (a failure on the way).
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database* db_;
    bool open_ = false;
};

// Index connections commit without waiting for the disk (write-ahead log
// with synchronous=NORMAL: a crash of the program loses nothing, a power cut
// at most the last commits, which the next scan re-creates). Writes that
// must survive a power cut, such as a journal batch whose pending file is
// deleted right after, run inside this guard, which syncs every commit.
class DurableWrites {
public:
    explicit DurableWrites(Database& db);
    ~DurableWrites();
    DurableWrites(const DurableWrites&) = delete;
    DurableWrites& operator=(const DurableWrites&) = delete;

private:
    Database* db_;
};

// Sets the SQLite library up for this process; call once, before other
// threads start (later calls change nothing). SQLite's own count of the
// memory it holds takes one lock shared by every connection on each
// allocation, which the host's many readers met more often than anything
// else; nothing here reads that count, so it is not kept.
void set_up_sqlite_library();

// Opens (or creates) the index at `path`, creating its parent folders, and
// applies the connection settings and the schema. Errors: "creating
// {folder}: ..." with the file system's error for the folder; "opening index
// {path}: ..." when SQLite cannot open, read or set up the file.
//
// Later failures of the file itself (a full disk, a read-only or damaged
// file) name it too: "writing index {path}: database or disk is full",
// "reading index {path}: ...".
Database open_index_db(const std::filesystem::path& path);

// The schema batch applied by every opening.
std::string_view index_schema_sql();

}  // namespace tolvane
