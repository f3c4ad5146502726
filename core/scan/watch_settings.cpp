/*
 * Reads two list settings stored as JSON and turns them into folder lists for the watcher and for
 * backups. Both readers share one strict parser that takes a list whole or not at all; they differ
 * in what a missing list becomes, the Downloads folder for one and an empty list for the other.
 */
#include "core/scan/watch_settings.h"

#include "base/diagnostics.h"
#include "base/json.h"
#include "core/index/settings.h"
#include "platform/folders.h"

namespace tolvane {

namespace {

std::optional<std::vector<std::string>> read_text_list(Database& db, std::string_view key) {
    std::optional<std::vector<std::string>> out;
    // A setting that cannot be read counts as missing.
    ignore_failure("reading a list setting", [&] {
        const auto stored = get_setting(db, key);
        if (!stored) return;
        const Json value = parse_json_strict(*stored);
        if (!value.is_array()) return;
        std::vector<std::string> items;
        for (const auto& item : value) {
            // One item that is not a string drops the whole list: `["a", 1]` leaves `out` empty,
            // so the caller falls back as if nothing were stored.
            if (!item.is_string()) return;
            items.push_back(item.get<std::string>());
        }
        out = std::move(items);
    });
    return out;
}

}  // namespace

std::vector<std::filesystem::path> inbox_folders_setting(Database& db) {
    if (auto stored = read_text_list(db, kSettingInboxFolders)) {
        return {stored->begin(), stored->end()};
    }
    std::vector<std::filesystem::path> out;
    ignore_failure("finding the Downloads folder (no inbox folder then)", [&] {
        if (auto downloads = platform::known_folder(platform::KnownFolder::Downloads)) out.push_back(*downloads);
    });
    return out;
}

std::vector<std::string> backup_targets_setting(Database& db) {
    return read_text_list(db, kSettingBackupTargets).value_or(std::vector<std::string>{});
}

}  // namespace tolvane
