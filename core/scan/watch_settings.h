#pragma once
// Readers of the settings the watcher needs from library maintenance: the
// inbox folders it watches besides the roots, and the backup targets that
// let automatic backups run. Neither ever fails.

#include <filesystem>
#include <string>
#include <vector>

#include "core/index/database.h"

namespace tolvane {

// "inbox.folders" as a JSON array of folder paths. Absent, unreadable or
// not an array of texts: the user's Downloads folder (none when it cannot
// be found). A stored empty array gives no folders.
std::vector<std::filesystem::path> inbox_folders_setting(Database& db);

// "backup.targets" as a JSON array of folder paths; absent, unreadable or
// invalid gives none.
std::vector<std::string> backup_targets_setting(Database& db);

}  // namespace tolvane
