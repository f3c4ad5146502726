/*
 * Decides whether a root's folder can be believed before rows are pruned. root_reachable first
 * rejects paths that cannot be walked, then lists the folder, and turns to the index and the mount
 * state only when the listing is empty.
 */
#include "core/scan/reachability.h"

#include "core/files/paths.h"
#include "platform/drive_mounts.h"
#include "platform/path_rules.h"

namespace tolvane {

namespace fs = std::filesystem;

FolderListing list_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return FolderListing::Unlistable;
    // Opening the iterator already reads the first entry, so equality with the end iterator means
    // empty.
    return it == fs::directory_iterator() ? FolderListing::Empty : FolderListing::HasEntries;
}

bool walkable_root_path(const fs::path& root) {
    const std::string text = path_to_text(root);
    if (platform::native_path_problem(text)) return false;
    if (!platform::PathRules::native().is_absolute(text)) return false;
    return fs::path(text) == root;
}

std::string root_path_for_message(const fs::path& root) {
    std::string out;
    for (char c : path_to_text(root)) {
        if (c == '\0') {
            out += "\\0";
        } else {
            out += c;
        }
    }
    return out;
}

bool index_has_sessions_below(Database& db, const fs::path& folder) {
    // A range over the primary key instead of substr(), so the check is an
    // index seek: every text starting with "a/" sorts between "a/" and "a0".
    std::string low = sql_prefix_for(folder);
    std::string high = low;
    // Raises the last byte by one, so "/" (0x2F) becomes "0" (0x30). The prefix must not be empty.
    high.back() = static_cast<char>(high.back() + 1);
    auto stmt = db.cached("SELECT 1 FROM sessions WHERE path >= ?1 AND path < ?2 LIMIT 1");
    stmt->bind(1, low).bind(2, high);
    return stmt->step();
}

bool root_reachable(const fs::path& root, const std::function<bool()>& has_sessions_below) {
    if (!walkable_root_path(root)) return false;
    switch (list_folder(root)) {
        case FolderListing::Unlistable: return false;
        case FolderListing::HasEntries: return true;
        // The index is asked first, so the mount check runs only for an empty root that still has
        // rows below it.
        case FolderListing::Empty: return !(has_sessions_below() && platform::unmounted_drive_place(root));
    }
    return false;
}

bool root_reachable(Database& db, const fs::path& root) {
    return root_reachable(root, [&] { return index_has_sessions_below(db, root); });
}

}  // namespace tolvane
