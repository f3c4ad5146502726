/*
 * Reads and stores the list of inbox folders as one setting, with the Downloads folder standing in
 * when no usable list is stored.
 */
#include "core/inbox/inbox_folders.h"

#include "base/diagnostics.h"
#include "core/index/settings.h"
#include "platform/folders.h"

namespace tolvane {

std::vector<std::filesystem::path> inbox_folders_setting(Database& db) {
    // A stored empty list also returns here, so clearing the folders does not bring Downloads
    // back.
    if (auto stored = get_text_list_setting(db, kSettingInboxFolders)) return {stored->begin(), stored->end()};
    std::vector<std::filesystem::path> out;
    ignore_failure("finding the Downloads folder (no inbox folder then)", [&] {
        if (auto downloads = platform::known_folder_if_present(platform::KnownFolder::Downloads)) {
            out.push_back(*downloads);
        }
    });
    return out;
}

void store_inbox_folders(Database& db, const std::vector<std::string>& folders) {
    put_text_list_setting(db, kSettingInboxFolders, folders);
}

}  // namespace tolvane
