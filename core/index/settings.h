#pragma once
// The settings table: text values by key. The store knows nothing of the
// keys; every reader applies its own default and parsing, and treats a failed
// read like a missing key.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/database.h"

namespace tolvane {

// Every setting key the system uses.
inline constexpr std::string_view kSettingTheme = "theme";
inline constexpr std::string_view kSettingAssistantBehaviour = "assistant.behaviour";
inline constexpr std::string_view kSettingAssistantEnabled = "assistant.enabled";  // older switch, read only
inline constexpr std::string_view kSettingAssistantMode = "assistant.mode";
inline constexpr std::string_view kSettingAssistantShortcut = "assistant.shortcut";
inline constexpr std::string_view kSettingFolderMetaV1 = "folderMeta.v1";
inline constexpr std::string_view kSettingProtoolsAddress = "protools.address";
inline constexpr std::string_view kSettingProtoolsEnabled = "protools.enabled";
inline constexpr std::string_view kSettingProtoolsMixSource = "protools.mixSource";
// Followed by a DAW key: one switch per DAW connection.
inline constexpr std::string_view kSettingConnectPrefix = "connect.";
inline constexpr std::string_view kSettingConnectAbleton = "connect.ableton";
inline constexpr std::string_view kSettingConnectArdour = "connect.ardour";
inline constexpr std::string_view kSettingConnectAudacity = "connect.audacity";
inline constexpr std::string_view kSettingConnectResolve = "connect.resolve";
inline constexpr std::string_view kSettingArdourOscPort = "ardour.oscPort";
inline constexpr std::string_view kSettingAbletonUserLibrary = "ableton.userLibrary";
inline constexpr std::string_view kSettingReaperResourceDir = "reaper.resourceDir";
inline constexpr std::string_view kSettingBackupTargets = "backup.targets";
inline constexpr std::string_view kSettingBackupAuto = "backup.auto";
inline constexpr std::string_view kSettingInboxFolders = "inbox.folders";
inline constexpr std::string_view kSettingNewDaw = "new.daw";
inline constexpr std::string_view kSettingOnboarded = "onboarded";
inline constexpr std::string_view kSettingDawsSelected = "daws.selected";

// Defaults that more than one reader needs.
inline constexpr std::string_view kDefaultProtoolsAddress = "127.0.0.1:31416";
inline constexpr std::string_view kDefaultAssistantShortcut = "Control+Alt+Space";
inline constexpr std::uint16_t kDefaultArdourOscPort = 3819;
inline constexpr std::string_view kDefaultNewDaw = "reaper";

// None when the key has no row; Error on a database failure.
std::optional<std::string> get_setting(Database& db, std::string_view key);
// Stores `value`, replacing the key's earlier value.
void put_setting(Database& db, std::string_view key, std::string_view value);
// Every row, keys in ascending byte order; any failing row fails the whole read.
std::map<std::string, std::string> read_all_settings(Database& db);

// A list setting stored as a JSON array of texts; none when the key has no
// row, cannot be read, or holds anything else. Never throws.
std::optional<std::vector<std::string>> get_text_list_setting(Database& db, std::string_view key);
// Stores the texts as a compact JSON array, unchanged and in order.
void put_text_list_setting(Database& db, std::string_view key, const std::vector<std::string>& items);

// A switch is on unless its value is exactly "false" (missing counts as on).
bool setting_switch_on(const std::optional<std::string>& value);
// The one reader of an on/off setting: the rule above applied to the stored
// value, where a value that cannot be read counts as missing. Never throws.
bool setting_switch_on(Database& db, std::string_view key);

}  // namespace tolvane
