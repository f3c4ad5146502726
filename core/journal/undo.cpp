#include "core/journal/undo.h"

#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/journal/content_hash.h"
#include "core/journal/file_ops.h"
#include "core/journal/journal_rows.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The view key: the path without a trailing separator.
fs::path view_key(const std::string& text) {
    fs::path p(text);
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

bool exists_itself(const fs::path& path) {
    std::error_code ec;
    static_cast<void>(fs::symlink_status(path, ec));
    return !ec;
}

// `path` relative to `base` when it is `base` or lies below it.
std::optional<fs::path> relative_below(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == path.end() || *p != *b) return std::nullopt;
    }
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

std::string file_name_text(const fs::path& path) {
    const auto name = file_name_of(path);
    return name ? path_to_text(*name) : std::string();
}

std::optional<std::uint64_t> hash_or_none(const fs::path& file) {
    try {
        return hash_file(file);
    } catch (const Error&) {
        return std::nullopt;
    }
}

void check_move(UndoViews& views, const MoveOp& op, std::vector<std::string>& problems) {
    const auto from = view_key(op.from);
    const auto to = view_key(op.to);
    if (!simulated_exists(views, to)) return;
    if (simulated_exists(views, from)) {
        problems.push_back(fmt::format("something new is now at {}", op.from));
        return;
    }
    views.exists[from] = true;
    views.exists[to] = false;
    std::map<fs::path, std::optional<std::uint64_t>> carried;
    for (auto it = views.content.begin(); it != views.content.end();) {
        if (auto rest = relative_below(it->first, to)) {
            carried[rest->empty() ? from : from / *rest] = it->second;
            it = views.content.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, hash] : carried) views.content[path] = hash;
}

void check_replace(UndoViews& views, const ReplaceOp& op, std::vector<std::string>& problems) {
    const auto path = view_key(op.path);
    if (op.after) {
        std::optional<std::uint64_t> current;
        if (auto it = views.content.find(path); it != views.content.end()) {
            current = it->second;
        } else if (simulated_exists(views, path)) {
            current = hash_or_none(path);
        }
        if (!current) {
            problems.push_back(fmt::format("{} is no longer there", op.path));
        } else if (hash_hex(*current) != *op.after) {
            problems.push_back(fmt::format("{} was changed after this (saved again?)", file_name_text(op.path)));
        }
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(op.backup), ec)) {
        problems.push_back(fmt::format("the backup of {} is missing", op.path));
    }
    views.content[path] = hash_or_none(op.backup);
    views.exists[path] = true;
}

void undo_create(const CreateOp& op) {
    const fs::path path(op.path);
    std::error_code ec;
    const bool is_link = fs::is_symlink(fs::symlink_status(path, ec));
    const bool is_folder = fs::is_directory(path, ec);
    if (!is_folder || is_link) {
        move_to_trash(path);
        return;
    }
    std::error_code list_ec;
    const bool empty = fs::directory_iterator(path, list_ec) == fs::directory_iterator();
    if (list_ec || !empty) return;  // something new lives there now: it stays
    std::error_code rm_ec;
    fs::remove(path, rm_ec);
    if (rm_ec) throw Error::system(rm_ec);
}

void undo_replace(const ReplaceOp& op) {
    try {
        copy_file_keep_mtime(fs::path(op.backup), fs::path(op.path));
    } catch (...) {
        throw current_error().context(fmt::format("restoring {}", op.path));
    }
}

// Whether the tree holds anything but folders and its marker folder.
bool tree_holds_files(const fs::path& root) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        const auto status = it->symlink_status(entry_ec);
        if (entry_ec) continue;
        if (it->path().filename() == ".tolvane") {
            if (fs::is_directory(status)) it.disable_recursion_pending();
            continue;
        }
        if (fs::is_directory(status)) continue;
        return true;
    }
    return false;
}

void undo_create_tree(const CreateTreeOp& op) {
    const fs::path path(op.path);
    std::error_code ec;
    static_cast<void>(fs::status(path, ec));
    if (ec) return;
    if (tree_holds_files(path)) fail("{} now holds new files, so it was left in place", op.path);
    // The marker folder keeps the project's notes and snapshots: when the
    // trash refuses the tree it stays, rather than being deleted for good.
    move_to_trash(path);
}

void undo_move(const MoveOp& op) {
    const fs::path from(op.from);
    const fs::path to(op.to);
    if (!exists_itself(to)) return;
    if (exists_itself(from)) fail("Can't move {} back: something is already at {}", op.to, op.from);
    if (const auto parent = parent_folder(from); parent && !parent->empty()) {
        std::error_code ec;
        fs::create_directories(*parent, ec);
        if (ec) throw Error::system(ec);
    }
    const auto outcome = move_path(to, from);
    if (!outcome.moved) {
        fail("{} was copied back to {}, but couldn't be moved to the Trash ({}); both are kept", op.to, op.from,
             outcome.trash_error);
    }
}

// The batches whose undo runs now; a second request for one is refused.
class RunningUndos {
public:
    bool claim(const std::string& id) {
        std::lock_guard lock(mutex_);
        return ids_.insert(id).second;
    }
    void release(const std::string& id) {
        std::lock_guard lock(mutex_);
        ids_.erase(id);
    }

private:
    std::mutex mutex_;
    std::set<std::string> ids_;
};

RunningUndos& running_undos() {
    static RunningUndos running;
    return running;
}

}  // namespace

bool simulated_exists(const UndoViews& views, const fs::path& path) {
    const fs::path key = view_key(path.native());
    bool first = true;
    for (fs::path p = key; !p.empty(); first = false) {
        if (auto it = views.exists.find(p); it != views.exists.end()) {
            if (first) return it->second;
            if (!it->second) return false;
            break;
        }
        if (!p.has_relative_path()) break;
        p = p.parent_path();
    }
    return exists_itself(path);
}

void check_undo(const std::vector<Op>& ops) {
    UndoViews views;
    std::vector<std::string> problems;
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        if (const auto* move = std::get_if<MoveOp>(&*it)) {
            check_move(views, *move, problems);
        } else if (const auto* replace = std::get_if<ReplaceOp>(&*it)) {
            check_replace(views, *replace, problems);
        }
    }
    if (problems.empty()) return;
    const std::string more = problems.size() > 1 ? fmt::format(" (and {} more)", problems.size() - 1) : std::string();
    fail("Nothing was undone: {}{}. Undoing now would overwrite newer work.", problems.front(), more);
}

UndoResult undo_ops(const std::vector<Op>& ops) {
    UndoResult result;
    for (auto it = ops.rbegin(); it != ops.rend(); ++it) {
        try {
            std::visit(
                [](const auto& op) {
                    using T = std::decay_t<decltype(op)>;
                    if constexpr (std::is_same_v<T, CreateOp>) {
                        undo_create(op);
                    } else if constexpr (std::is_same_v<T, ReplaceOp>) {
                        undo_replace(op);
                    } else if constexpr (std::is_same_v<T, CreateTreeOp>) {
                        undo_create_tree(op);
                    } else {
                        undo_move(op);
                    }
                },
                *it);
        } catch (...) {
            result.error = current_error();
            return result;
        }
        ++result.undone;
    }
    return result;
}

void undo_batch(const fs::path& db_path, std::string_view id, const RescanRoots& rescan_roots) {
    const std::string batch_id(id);
    if (!running_undos().claim(batch_id)) fail("That change is being undone already");
    struct Release {
        std::string id;
        ~Release() { running_undos().release(id); }
    } release{batch_id};

    Database db = open_index_db(db_path);
    const auto entry = read_journal_entry(db, batch_id);
    if (!entry) fail("That change is no longer in the history");
    if (entry->undone) fail("That change was already undone");
    const auto ops = ops_from_json(entry->ops_json);

    check_undo(ops);
    const auto result = undo_ops(ops);
    const std::size_t total = ops.size();

    if (!result.error) {
        move_notes(db, ops, NoteDirection::backward);
        mark_batch_undone(db, batch_id);
        if (rescan_roots) rescan_roots(db);
        return;
    }

    const std::vector<Op> undone(ops.end() - static_cast<std::ptrdiff_t>(result.undone), ops.end());
    const std::vector<Op> remaining(ops.begin(), ops.end() - static_cast<std::ptrdiff_t>(result.undone));
    move_notes(db, undone, NoteDirection::backward);
    replace_batch_ops(db, batch_id, ops_to_json(remaining));
    throw Error(fmt::format("Undid {} of {} steps; the rest can be tried again", result.undone, total), *result.error);
}

}  // namespace tolvane
