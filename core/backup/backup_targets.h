#pragma once
// The folders backups go to (external drives, shares, synced folders).

#include <string>
#include <vector>

#include "core/index/database.h"

namespace tolvane {

// "backup.targets" as a JSON array of folder paths, as configured; absent,
// unreadable or invalid gives none (automatic backups are then off).
// Never fails.
std::vector<std::string> backup_targets_setting(Database& db);

// Stores the targets as given: no trimming, no removal of duplicates, no
// check that the folders exist. An empty list switches backups off.
void store_backup_targets(Database& db, const std::vector<std::string>& targets);

}  // namespace tolvane
