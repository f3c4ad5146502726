#pragma once
// The backups that a session's own DAW keeps beside it (REAPER's .rpp-bak
// files, Ableton's Backup folder, …), found by the rules of its DAW kind.

#include <filesystem>
#include <vector>

#include "core/journal/history_entry.h"

namespace tolvane {

// The DAW backups of a session file (for Logic and GarageBand the package
// folder), newest first. Never fails: what cannot be read is left out.
std::vector<HistoryEntry> list_daw_backups(const std::filesystem::path& session);

}  // namespace tolvane
