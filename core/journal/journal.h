#pragma once
// The open batch of one command. Every file operation of the command is
// recorded here and in a pending file on the disk, so that a batch whose
// command never reached its commit is recovered at the next start.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/index/database.h"
#include "core/journal/op.h"
#include "platform/fs_ops.h"

namespace tolvane {

class Journal {
public:
    Journal(std::string id, std::string label, std::filesystem::path backups_dir);
    Journal(Journal&&) noexcept = default;
    Journal& operator=(Journal&&) noexcept = default;
    // Dropping a batch without a commit leaves its pending file for the next
    // start to recover.
    ~Journal() = default;

    const std::string& id() const { return id_; }
    const std::string& label() const { return label_; }
    const std::filesystem::path& backups_dir() const { return backups_dir_; }
    const std::vector<Op>& ops() const { return ops_; }
    bool has_pending_file() const { return pending_.is_open(); }

    // Drops the ops recorded after the first `count`; the owner must call
    // journal_rewrite_pending afterwards.
    void truncate_ops(std::size_t count);
    // Drops the ops recorded after the first `count` and puts `rest` in
    // their place; the owner must call journal_rewrite_pending afterwards.
    void replace_ops_after(std::size_t count, std::vector<Op> rest);

private:
    friend void journal_record(Journal& journal, Op op);
    friend void journal_rewrite_pending(Journal& journal);
    friend std::optional<std::string> journal_commit(Database& db, Journal&& journal);

    bool open_pending_file();
    bool write_pending_line(const Op& op);

    std::string id_;
    std::string label_;
    std::filesystem::path backups_dir_;
    std::vector<Op> ops_;
    platform::DurableAppendFile pending_;
};

// A new batch with a fresh id; touches neither the disk nor the database.
Journal journal_begin(std::string label, std::filesystem::path backups_dir);

// Appends the op to the pending file (created with the first op) and to the
// op list. Never fails: a pending file that cannot be written is reported on
// standard error and the batch goes on in memory.
void journal_record(Journal& journal, Op op);

// Rebuilds the pending file from the op list after the owner shortened it.
void journal_rewrite_pending(Journal& journal);

// Stores the batch as one journal row and returns its id; none when it
// recorded nothing. On failure the pending file stays, so the next start
// recovers the batch.
std::optional<std::string> journal_commit(Database& db, Journal&& journal);

}  // namespace tolvane
