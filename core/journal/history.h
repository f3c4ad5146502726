#pragma once
// The history of a session: its snapshots and its DAW's backups, listed
// together and restored as a new numbered version beside the session.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal/history_entry.h"

namespace tolvane {

// The folder "history" of the data folder: snapshots of sessions that lie
// in no project.
std::filesystem::path history_root_of(const std::filesystem::path& data_dir);

// Snapshots first, then DAW backups, sorted newest first (stable, so a
// snapshot comes before a backup of the same second). Never fails.
std::vector<HistoryEntry> history_list(const std::filesystem::path& session, const std::filesystem::path& history_root);

// Brings the restored copy into the index; its outcome is ignored.
using ReindexPath = std::function<void(const std::filesystem::path& path)>;

// Copies a snapshot or DAW backup to the next free numbered version beside
// the session (never over an existing file), repairs the relative media
// paths of a REAPER backup kept in another folder, re-indexes the copy and
// returns its path. Errors: the Logic message for a backup folder, "No
// folder", "{} already exists", the copy's error, the rewrite's error.
std::filesystem::path history_restore(const std::filesystem::path& snapshot, const std::filesystem::path& session,
                                      const std::filesystem::path& history_root, const ReindexPath& reindex);

// Rewrites the relative FILE lines of a REAPER project moved from
// `old_folder` to `new_folder` so they name the same media; `changed`
// counts the lines rewritten.
std::string repair_rpp_media_lines(std::string_view text, const std::filesystem::path& old_folder,
                                   const std::filesystem::path& new_folder, std::size_t& changed);

}  // namespace tolvane
