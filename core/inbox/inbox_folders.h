#pragma once
// The folders where new material arrives: the inbox lists them, filing takes
// files only from them, and the watcher watches them besides the roots.

#include <filesystem>
#include <string>
#include <vector>

#include "core/index/database.h"

namespace tolvane {

// "inbox.folders" as a JSON array of folder paths. Absent, unreadable or
// not an array of texts: the user's Downloads folder (none when the system
// knows none). A stored empty array gives no folders. Never fails.
std::vector<std::filesystem::path> inbox_folders_setting(Database& db);

// Stores the folders as given (no checks, no trimming).
void store_inbox_folders(Database& db, const std::vector<std::string>& folders);

}  // namespace tolvane
