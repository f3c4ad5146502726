/*
 * Keeps the list of backup folders in the index settings under one key, with an unset or
 * unreadable list read as empty.
 */
#include "core/backup/backup_targets.h"

#include "core/index/settings.h"

namespace tolvane {

std::vector<std::string> backup_targets_setting(Database& db) {
    return get_text_list_setting(db, kSettingBackupTargets).value_or(std::vector<std::string>{});
}

void store_backup_targets(Database& db, const std::vector<std::string>& targets) {
    put_text_list_setting(db, kSettingBackupTargets, targets);
}

}  // namespace tolvane
