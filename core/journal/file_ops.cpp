#include "core/journal/file_ops.h"

#include <chrono>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/atomic_write.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/journal/content_hash.h"
#include "platform/fs_ops.h"
#include "platform/trash.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

std::string text_of(const fs::path& path) { return path_to_text(path); }

bool exists_following_links(const fs::path& path) {
    std::error_code ec;
    static_cast<void>(fs::status(path, ec));
    return !ec;
}

void create_target_parent(Journal& journal, const fs::path& target) {
    const auto parent = parent_folder(target);
    if (parent && !parent->empty()) journal_create_dirs(journal, *parent);
}

void check_target_free(const fs::path& target) {
    if (exists_following_links(target) || platform::entry_exists(target)) fail("{} already exists", text_of(target));
}

// Records a Create for a copy at `target` and, for a tree, for every entry
// of it, each after its folder: undone newest first, the copy goes file by
// file to the trash and each folder is removed once empty, while anything
// added to it later stays.
void record_copied_tree(Journal& journal, const fs::path& target) {
    journal_record_create(journal, target);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(target, ec))) return;
    for (auto it = fs::recursive_directory_iterator(target, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        journal_record_create(journal, it->path());
    }
}

}  // namespace

void require_text_path(const fs::path& path) {
    if (fs::path(text_of(path)) != path) {
        fail("The name of {} is not valid Unicode text. Rename it first, so that the change can be undone.",
             text_of(path));
    }
}

std::string backup_file_name(std::string_view batch_id, std::size_t ops_before, const fs::path& file) {
    const auto name = file_name_of(file);
    return fmt::format("{}-{}-{}", batch_id, ops_before, name ? text_of(*name) : std::string());
}

void journal_create_dirs(Journal& journal, const fs::path& folder) {
    require_text_path(folder);
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty();) {
        std::error_code ec;
        const auto status = fs::status(p, ec);
        if (!ec) {
            // A folder that is there already needs nothing; anything else
            // there is for create_directories to refuse with its own words.
            if (missing.empty() && fs::is_directory(status)) return;
            break;
        }
        missing.push_back(p);
        const auto parent = parent_folder(p);
        if (!parent || *parent == p) break;
        p = *parent;
    }
    try {
        fs::create_directories(folder);
    } catch (...) {
        throw current_error().context(fmt::format("creating {}", text_of(folder)));
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) journal_record(journal, CreateOp{text_of(*it)});
}

void journal_record_create(Journal& journal, const fs::path& path) {
    if (fs::path(text_of(path)) != path) {
        diagnose("{} has a name that is not valid text; undoing its creation will not find it", text_of(path));
    }
    journal_record(journal, CreateOp{text_of(path)});
}

namespace {

void copy_recorded(Journal& journal, const fs::path& source, const fs::path& target, const std::string& tag);

void copy_entries_recorded(Journal& journal, const fs::path& source, const fs::path& target, const std::string& tag) {
    std::error_code ec;
    fs::directory_iterator it(source, ec);
    if (ec) throw Error::system(ec).context(fmt::format("copying {}", text_of(source)));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        copy_recorded(journal, it->path(), target / it->path().filename(), tag);
    }
    if (ec) throw Error::system(ec).context(fmt::format("copying {}", text_of(source)));
}

// One entry of a copy: recorded first, then made. Nothing is ever written
// through what is at the target: files and folders are made exclusively,
// links made again as links.
void copy_recorded(Journal& journal, const fs::path& source, const fs::path& target, const std::string& tag) {
    std::error_code ec;
    const auto status = fs::symlink_status(source, ec);
    if (ec) throw Error::system(ec).context(fmt::format("reading {}", text_of(source)));
    journal_record_create(journal, target);
    if (fs::is_regular_file(status)) {
        with_context(fmt::format("copying {}", text_of(source)), [&] { copy_file_atomic(source, target, tag); });
    } else if (fs::is_directory(status)) {
        if (!fs::create_directory(target, ec)) {
            if (!ec) ec = std::make_error_code(std::errc::file_exists);
            throw Error::system(ec).context(fmt::format("copying {}", text_of(source)));
        }
        copy_entries_recorded(journal, source, target, tag);
    } else {
        copy_tree_exclusive(source, target);
    }
}

}  // namespace

void journal_copy(Journal& journal, const fs::path& source, const fs::path& target) {
    require_text_path(target);
    std::error_code ec;
    const bool tree = fs::is_directory(fs::symlink_status(source, ec));
    if (tree) {
        for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            require_text_path(target / it->path().lexically_relative(source));
        }
    }
    check_target_free(target);
    create_target_parent(journal, target);
    const std::size_t mark = journal.ops().size();
    const std::string tag = journal_temporary_tag(journal.id());
    bool made_folder = false;
    try {
        if (tree) {
            journal_record_create(journal, target);
            if (!fs::create_directory(target, ec)) {
                if (!ec) ec = std::make_error_code(std::errc::file_exists);
                throw Error::system(ec).context(fmt::format("creating {}", text_of(target)));
            }
            made_folder = true;
            copy_entries_recorded(journal, source, target, tag);
        } else {
            copy_recorded(journal, source, target, tag);
        }
    } catch (...) {
        const Error error = current_error();
        // Only what this copy made goes, and with it what it recorded.
        if (made_folder) {
            std::error_code rm_ec;
            fs::remove_all(target, rm_ec);
        }
        if (journal.ops().size() > mark) {
            journal.truncate_ops(mark);
            journal_rewrite_pending(journal);
        }
        throw error;
    }
}

void journal_move(Journal& journal, const fs::path& source, const fs::path& target) {
    require_text_path(source);
    require_text_path(target);
    // The rename refuses a taken target in the same step, so the target is
    // looked at only when the rename fails: a taken target then fails as
    // "already exists", before anything else is tried (its folder was there
    // already, so nothing was made for it).
    create_target_parent(journal, target);
    const auto renamed = platform::rename_no_replace(source, target);
    if (!renamed) {
        journal_record(journal, MoveOp{text_of(source), text_of(target)});
        return;
    }
    check_target_free(target);
    const auto outcome = move_after_failed_rename(source, target, renamed);
    if (outcome.moved) {
        journal_record(journal, MoveOp{text_of(source), text_of(target)});
        return;
    }
    // Both are kept: the undo must take back exactly the copy, entry by
    // entry, as it does for a copy.
    record_copied_tree(journal, target);
    fail("{} was copied to {}, but the original couldn't be moved to the Trash ({}). Both are kept.", text_of(source),
         text_of(target), outcome.trash_error);
}

void journal_write_file(Journal& journal, const fs::path& file, std::string_view content) {
    require_text_path(file);
    fs::create_directories(journal.backups_dir());
    const auto backup = journal.backups_dir() / backup_file_name(journal.id(), journal.ops().size(), file);
    try {
        copy_file_keep_mtime(file, backup);
    } catch (...) {
        throw current_error().context(fmt::format("backing up {}", text_of(file)));
    }
    // On the disk before the file is touched: a crash in the write below
    // still leaves the way back.
    journal_record(journal, ReplaceOp{text_of(file), text_of(backup), hash_hex(fnv1a64(content))});

    std::error_code ec;
    const auto old_time = fs::last_write_time(file, ec);
    try {
        write_atomic(file, content, journal_temporary_tag(journal.id()));
    } catch (...) {
        throw current_error().context(fmt::format("writing {}", text_of(file)));
    }
    if (!ec) {
        std::error_code set_ec;
        fs::last_write_time(file, old_time + std::chrono::seconds(1), set_ec);
    }
}

MoveOutcome move_path(const fs::path& source, const fs::path& target) {
    const auto ec = platform::rename_no_replace(source, target);
    if (!ec) return {};
    return move_after_failed_rename(source, target, ec);
}

MoveOutcome move_after_failed_rename(const fs::path& source, const fs::path& target, std::error_code ec) {
    if (ec != std::errc::cross_device_link) {
        throw Error::system(ec).context(fmt::format("moving {} to {}", text_of(source), text_of(target)));
    }
    copy_path(source, target);
    try {
        platform::trash_path(source);
    } catch (const Error& e) {
        return MoveOutcome{false, e.text()};
    }
    return {};
}

std::optional<std::string> trash_refusal(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::symlink_status(path, ec);
    if (ec) return std::nullopt;
    if (fs::is_directory(status)) {
        std::error_code list_ec;
        const bool empty = fs::directory_iterator(path, list_ec) == fs::directory_iterator();
        if (!list_ec && empty) {
            std::error_code rm_ec;
            fs::remove(path, rm_ec);
            if (rm_ec) throw Error::system(rm_ec);
            return std::nullopt;
        }
    }
    try {
        platform::trash_path(path);
    } catch (const Error& e) {
        return e.text();
    }
    return std::nullopt;
}

void move_to_trash(const fs::path& path) {
    if (const auto refused = trash_refusal(path)) {
        fail("could not move {} to the Trash: {}", text_of(path), *refused);
    }
}

std::string journal_temporary_tag(std::string_view batch_id) {
    return fmt::format("tolvane-{}", batch_id.substr(0, 12));
}

void remove_batch_temporaries(std::string_view batch_id, const std::vector<Op>& ops) {
    const std::string tag = journal_temporary_tag(batch_id);
    for (const auto& op : ops) {
        if (const auto* create = std::get_if<CreateOp>(&op)) remove_temporary_sibling(fs::path(create->path), tag);
        if (const auto* replace = std::get_if<ReplaceOp>(&op)) remove_temporary_sibling(fs::path(replace->path), tag);
    }
}

void copy_path(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const auto status = fs::symlink_status(source, ec);
    const bool known = !ec;
    if (known && fs::is_regular_file(status)) {
        // Whole before it takes the name, which it never takes from a file
        // that appeared there meanwhile; a half copy removes itself.
        try {
            copy_file_atomic(source, target);
        } catch (...) {
            throw current_error().context(fmt::format("copying {}", text_of(source)));
        }
        return;
    }
    bool made_folder = false;
    if (known && fs::is_directory(status)) {
        std::error_code mk_ec;
        if (!fs::create_directory(target, mk_ec)) {
            if (mk_ec) throw Error::system(mk_ec).context(fmt::format("creating {}", text_of(target)));
            fail("{} already exists", text_of(target));
        }
        made_folder = true;
    }
    try {
        // Inside the new folder too, nothing is written through a link or
        // over a file that appeared meanwhile.
        if (made_folder) {
            copy_entries_exclusive(source, target);
        } else {
            copy_tree_exclusive(source, target);
        }
    } catch (...) {
        const Error error = current_error();
        // Only what this copy made goes; a link that could not be made left
        // nothing behind.
        if (made_folder) {
            std::error_code rm_ec;
            fs::remove_all(target, rm_ec);
        }
        throw error;
    }
}

}  // namespace tolvane
