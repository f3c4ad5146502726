#include "core/journal/history.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/files/atomic_write.h"
#include "core/files/paths.h"
#include "core/journal/daw_backups.h"
#include "core/journal/snapshots.h"
#include "core/model/daw.h"
#include "core/model/version.h"
#include "core/parse/file_bytes.h"
#include "core/parse/rpp_file_lines.h"
#include "platform/path_rules.h"
#include "platform/fs_ops.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogicBackupMessage =
    "Logic keeps these inside the project. Open it in Logic and use File \u203a Revert to.";

fs::path folder_or_dot(const fs::path& path) {
    const auto parent = parent_folder(path);
    return parent && !parent->empty() ? *parent : fs::path(".");
}

// A snapshot of this system lies in the history root, or in the history
// folder of a project's marker folder.
bool is_own_snapshot(const fs::path& item, const fs::path& history_root) {
    if (path_is_within(item, history_root)) return true;
    const std::string marker = std::string(".tolvane") + static_cast<char>(fs::path::preferred_separator) + "history";
    return path_to_text(item).find(marker) != std::string::npos;
}

// The path a relative media reference of a copy moved from `old_folder` to
// `new_folder` must name so it finds the same file; none when the reference
// is absolute, already right for the new place, or names nothing.
std::optional<std::string> repaired_reference(const std::string& reference, const fs::path& old_folder,
                                              const fs::path& new_folder) {
    // A path written on Windows ("C:\Audio\kick.wav") is absolute too, and
    // never to be resolved against a folder here.
    if (platform::PathRules::for_text(reference).is_absolute(reference)) return std::nullopt;
    const fs::path media(reference);
    if (platform::entry_exists(new_folder / media)) return std::nullopt;
    const fs::path found = normalize_path(old_folder / media);
    if (!platform::entry_exists(found)) return std::nullopt;
    const fs::path base = normalize_path(new_folder);
    return path_to_text(path_is_within(found, base) ? found.lexically_relative(base) : found);
}

}  // namespace

fs::path history_root_of(const fs::path& data_dir) { return data_dir / "history"; }

std::vector<HistoryEntry> history_list(const fs::path& session, const fs::path& history_root) {
    auto entries = list_snapshots(session, history_root);
    auto backups = list_daw_backups(session);
    entries.insert(entries.end(), std::make_move_iterator(backups.begin()), std::make_move_iterator(backups.end()));
    sort_newest_first(entries);
    return entries;
}

std::string repair_rpp_media_lines(std::string_view text, const fs::path& old_folder, const fs::path& new_folder,
                                   std::size_t& changed) {
    auto rewritten = rewrite_rpp_file_lines(
        text, [&](const std::string& reference) { return repaired_reference(reference, old_folder, new_folder); });
    changed = rewritten.lines;
    return std::move(rewritten.text);
}

fs::path history_restore(const fs::path& snapshot, const fs::path& session, const fs::path& history_root,
                         const ReindexPath& reindex) {
    const bool own = is_own_snapshot(snapshot, history_root);
    std::error_code ec;
    if (!own && fs::is_directory(snapshot, ec)) throw Error(kLogicBackupMessage);

    fs::path copy = next_version_path(snapshot, session);

    const bool reaper = daw_from_extension(session) == DawKind::Reaper;
    const fs::path old_folder = folder_or_dot(snapshot);
    const fs::path new_folder = folder_or_dot(session);
    if (!own && reaper && old_folder != new_folder) {
        const FileBytes text = read_utf8_text(copy);
        std::size_t changed = 0;
        const std::string repaired = repair_rpp_media_lines(text.bytes(), old_folder, new_folder, changed);
        if (changed > 0) write_atomic(copy, repaired);
    }
    // The copy stands either way; the next scan indexes it.
    if (reindex) ignore_failure("indexing the restored copy", [&] { reindex(copy); });
    return copy;
}

}  // namespace tolvane
