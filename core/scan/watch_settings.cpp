#include "core/scan/watch_settings.h"

#include "base/json.h"
#include "core/index/settings.h"
#include "platform/folders.h"

namespace tolvane {

namespace {

std::optional<std::vector<std::string>> read_text_list(Database& db, std::string_view key) {
    try {
        const auto stored = get_setting(db, key);
        if (!stored) return std::nullopt;
        const Json value = parse_json_strict(*stored);
        if (!value.is_array()) return std::nullopt;
        std::vector<std::string> out;
        for (const auto& item : value) {
            if (!item.is_string()) return std::nullopt;
            out.push_back(item.get<std::string>());
        }
        return out;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<std::filesystem::path> inbox_folders_setting(Database& db) {
    if (auto stored = read_text_list(db, kSettingInboxFolders)) {
        return {stored->begin(), stored->end()};
    }
    std::vector<std::filesystem::path> out;
    try {
        if (auto downloads = platform::known_folder(platform::KnownFolder::Downloads)) out.push_back(*downloads);
    } catch (...) {
        out.clear();
    }
    return out;
}

std::vector<std::string> backup_targets_setting(Database& db) {
    return read_text_list(db, kSettingBackupTargets).value_or(std::vector<std::string>{});
}

}  // namespace tolvane
