#include "core/journal/undo.h"

#include <algorithm>
#include <set>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "core/files/atomic_write.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/journal/content_hash.h"
#include "core/journal/file_ops.h"
#include "core/journal/journal_rows.h"
#include "core/journal/undo_progress.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// The view key: the path without a trailing separator.
fs::path view_key(const std::string& text) {
    fs::path p(text);
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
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
    views.moved_back[from] = to;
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
    const auto backup_hash = hash_or_none(op.backup);
    if (op.after) {
        std::optional<std::uint64_t> current;
        if (auto it = views.content.find(path); it != views.content.end()) {
            current = it->second;
        } else if (simulated_exists(views, path)) {
            current = hash_or_none(disk_path(views, path));
        }
        if (!current) {
            problems.push_back(fmt::format("{} is no longer there", op.path));
        } else if (hash_hex(*current) != *op.after && current != backup_hash) {
            // Content equal to the backup is no newer work: an undo stopped
            // right after putting it back, or a batch killed before its
            // write, left it so, and putting it back again loses nothing.
            problems.push_back(fmt::format("{} was changed after this (saved again?)", file_name_text(op.path)));
        }
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(op.backup), ec)) {
        problems.push_back(fmt::format("the backup of {} is missing", op.path));
    }
    views.content[path] = backup_hash;
    views.exists[path] = true;
}

// What is left of a step the trash refused, and why.
struct Kept {
    Op left;
    std::string why;
};

std::string trash_refused(const std::string& path, const std::string& trash_error) {
    return fmt::format("{} (the Trash refused it: {})", path, trash_error);
}

// Whether `folder` holds one of the paths kept so far.
bool holds_kept(const fs::path& folder, const std::vector<fs::path>& kept) {
    return std::any_of(kept.begin(), kept.end(), [&](const fs::path& path) {
        const auto below = relative_below(path, folder);
        return below && !below->empty();
    });
}

std::optional<Kept> undo_create(const CreateOp& op, const std::vector<fs::path>& kept) {
    const fs::path path(op.path);
    std::error_code ec;
    const bool is_link = fs::is_symlink(fs::symlink_status(path, ec));
    const bool is_folder = fs::is_directory(path, ec);
    if (!is_folder || is_link) {
        if (auto refused = trash_refusal(path)) return Kept{op, trash_refused(op.path, *refused)};
        return std::nullopt;
    }
    std::error_code list_ec;
    const bool empty = fs::directory_iterator(path, list_ec) == fs::directory_iterator();
    // A folder that holds what the trash refused stays in the batch with it,
    // so the retry that takes the kept file removes the folder too.
    if (!list_ec && !empty && holds_kept(view_key(op.path), kept)) return Kept{op, std::string()};
    if (list_ec || !empty) return std::nullopt;  // something new lives there now: it stays
    std::error_code rm_ec;
    fs::remove(path, rm_ec);
    if (rm_ec) throw Error::system(rm_ec);
    return std::nullopt;
}

void undo_replace(const ReplaceOp& op) {
    const fs::path path(op.path);
    try {
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(path, ec))) {
            // The link stays a link: the old content goes where it points.
            copy_file_keep_mtime(fs::path(op.backup), path);
        } else {
            // Whole or not at all: a kill here leaves the content of the
            // batch or the old one, never half of either.
            replace_with_copy_atomic(fs::path(op.backup), path);
        }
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

// Whether the tree holds only what making the project made: folders, and a
// marker folder with nothing but the project record. Notes and snapshots
// added since are the user's and are never deleted for good.
bool tree_holds_only_its_making(const fs::path& root) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code entry_ec;
        const auto status = it->symlink_status(entry_ec);
        if (entry_ec) return false;
        const bool in_marker = it->path().parent_path().filename() == ".tolvane" && it.depth() >= 1;
        if (in_marker) {
            if (it->path().filename() != "project.json" || !fs::is_regular_file(status)) return false;
            continue;
        }
        if (!fs::is_directory(status)) return false;
    }
    return !ec;
}

std::optional<Kept> undo_create_tree(const CreateTreeOp& op) {
    const fs::path path(op.path);
    std::error_code ec;
    static_cast<void>(fs::status(path, ec));
    if (ec) return std::nullopt;
    if (tree_holds_files(path)) fail("{} now holds new files, so it was left in place", op.path);
    const auto refused = trash_refusal(path);
    if (!refused) return std::nullopt;
    // Removed for good only when nothing in it is anyone's but this batch's.
    if (tree_holds_only_its_making(path)) {
        std::error_code rm_ec;
        fs::remove_all(path, rm_ec);
        if (!rm_ec) return std::nullopt;
    }
    return Kept{op, trash_refused(op.path, *refused)};
}

std::optional<Kept> undo_move(const MoveOp& op) {
    const fs::path from(op.from);
    const fs::path to(op.to);
    if (!platform::entry_exists(to)) return std::nullopt;
    if (platform::entry_exists(from)) fail("Can't move {} back: something is already at {}", op.to, op.from);
    if (const auto parent = parent_folder(from); parent && !parent->empty()) {
        std::error_code ec;
        fs::create_directories(*parent, ec);
        if (ec) throw Error::system(ec);
    }
    const auto outcome = move_path(to, from);
    if (!outcome.moved) {
        // Back in place; the copy left behind is what remains to undo.
        return Kept{CreateOp{op.to},
                    fmt::format("{} (copied back to {}, but the Trash refused the copy left behind: {})", op.to,
                                op.from, outcome.trash_error)};
    }
    return std::nullopt;
}

std::optional<Kept> undo_one(const Op& op, const std::vector<fs::path>& kept) {
    return std::visit(
        [&](const auto& step) -> std::optional<Kept> {
            using T = std::decay_t<decltype(step)>;
            if constexpr (std::is_same_v<T, CreateOp>) {
                return undo_create(step, kept);
            } else if constexpr (std::is_same_v<T, ReplaceOp>) {
                undo_replace(step);
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, CreateTreeOp>) {
                return undo_create_tree(step);
            } else {
                return undo_move(step);
            }
        },
        op);
}

const std::string& path_of_kept(const MoveOp& op) { return op.to; }
const std::string& path_of_kept(const CreateOp& op) { return op.path; }
const std::string& path_of_kept(const ReplaceOp& op) { return op.path; }
const std::string& path_of_kept(const CreateTreeOp& op) { return op.path; }

std::string kept_list(const std::vector<KeptStep>& kept) {
    std::string text;
    for (const auto& step : kept) {
        if (step.why.empty()) continue;  // a folder kept for what it holds
        if (!text.empty()) text += "; ";
        text += step.why;
    }
    return text;
}

}  // namespace

fs::path disk_path(const UndoViews& views, const fs::path& path) {
    fs::path current = view_key(path.native());
    // Each step follows one move taken back, newer moves after older ones;
    // a chain is never longer than the moves recorded.
    for (std::size_t step = 0; step < views.moved_back.size(); ++step) {
        bool followed = false;
        for (fs::path p = current; !p.empty();) {
            if (auto it = views.moved_back.find(p); it != views.moved_back.end()) {
                const auto rest = relative_below(current, it->first);
                current = rest && !rest->empty() ? it->second / *rest : it->second;
                followed = true;
                break;
            }
            if (!p.has_relative_path()) break;
            p = p.parent_path();
        }
        if (!followed) break;
    }
    return current;
}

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
    return platform::entry_exists(disk_path(views, path));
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

UndoResult undo_ops(const std::vector<Op>& ops, const UndoStepDone& step_done) {
    UndoResult result;
    std::vector<fs::path> kept_paths;
    for (std::size_t i = ops.size(); i-- > 0;) {
        std::optional<Kept> kept;
        try {
            kept = undo_one(ops[i], kept_paths);
        } catch (...) {
            result.error = current_error();
            result.stopped_at = i;
            break;
        }
        if (kept) {
            std::visit([&](const auto& left) { kept_paths.push_back(view_key(path_of_kept(left))); }, kept->left);
            result.kept.push_back(KeptStep{i, kept->left, std::move(kept->why)});
        } else {
            ++result.undone;
        }
        if (step_done) step_done(i, kept ? std::optional<Op>(kept->left) : std::nullopt);
    }
    if (result.stopped_at)
        result.left.assign(ops.begin(), ops.begin() + static_cast<std::ptrdiff_t>(*result.stopped_at) + 1);
    for (auto it = result.kept.rbegin(); it != result.kept.rend(); ++it) result.left.push_back(it->left);
    return result;
}

void undo_batch(RunningUndos& running, const fs::path& db_path, const fs::path& backups_dir, std::string_view id,
                const RescanRoots& rescan_roots, const UndoStepDone& step_done) {
    const std::string batch_id(id);
    if (!running.with([&](std::set<std::string>& ids) { return ids.insert(batch_id).second; })) {
        fail("That change is being undone already");
    }
    struct Release {
        RunningUndos& running;
        std::string id;
        ~Release() {
            running.with([&](std::set<std::string>& ids) { ids.erase(id); });
        }
    } release{running, batch_id};

    Database db = open_index_db(db_path);
    // An earlier undo of this batch stopped half-way: what it did counts.
    settle_interrupted_undo(db, backups_dir, batch_id);
    const auto entry = read_journal_entry(db, batch_id);
    if (!entry) fail("That change is no longer in the history");
    if (entry->undone) fail("That change was already undone");
    const auto ops = ops_from_json(entry->ops_json);

    check_undo(ops);
    UndoProgress progress(backups_dir, batch_id, ops.size());
    const auto result = undo_ops(ops, [&](std::size_t index, const std::optional<Op>& left) {
        progress.step_done(index, left);
        if (step_done) step_done(index, left);
    });
    const std::size_t total = ops.size();

    // The steps handled: every one after the step that stopped the walk.
    const std::size_t first_handled = result.stopped_at ? *result.stopped_at + 1 : 0;
    const std::vector<Op> handled(ops.begin() + static_cast<std::ptrdiff_t>(first_handled), ops.end());
    std::vector<Op> gone;  // handled, less the copies the trash refused to take
    for (std::size_t i = first_handled; i < ops.size(); ++i) {
        const bool kept_copy = std::any_of(result.kept.begin(), result.kept.end(), [&](const KeptStep& k) {
            return k.index == i && !std::holds_alternative<MoveOp>(ops[i]);
        });
        if (!kept_copy) gone.push_back(ops[i]);
    }
    {
        DurableWrites durable(db);  // the progress record goes below: the row must be on disk first
        if (result.left.empty()) {
            mark_batch_undone(db, batch_id);
        } else {
            replace_batch_ops(db, batch_id, ops_to_json(result.left));
        }
    }
    progress.finished();
    move_notes(db, handled, NoteDirection::backward);
    forget_undone_filings(db, gone);

    if (!result.error) {
        if (rescan_roots) rescan_roots(db);
        if (result.kept.empty()) return;
        fail("Undid {} of {} steps; these were kept: {}", result.undone, total, kept_list(result.kept));
    }
    std::string message = fmt::format("Undid {} of {} steps; the rest can be tried again", result.undone, total);
    if (!result.kept.empty()) message += fmt::format(" (these were kept: {})", kept_list(result.kept));
    throw Error(std::move(message), *result.error);
}

}  // namespace tolvane
