#pragma once
// Which project Audacity has open, as far as can be told from outside: the
// first entry of the [RecentFiles] section of its newest configuration file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/connect/home_env.h"

namespace tolvane {

struct RecentProject {
    std::filesystem::path path;
    std::int64_t record_time = 0;  // Unix seconds: when the configuration file was written

    bool operator==(const RecentProject&) const = default;
};

// The path of the lowest-numbered "fileN" entry of the [RecentFiles]
// section (section names ignoring ASCII case; doubled backslashes made
// single); none without one.
std::optional<std::filesystem::path> recent_files_first(std::string_view config_text);

// The most recent project of the newest audacity.cfg among Audacity's
// places in the home folder (and the roaming application-data folder);
// none when there is no such file, it does not read, or its first entry no
// longer exists. Never fails.
std::optional<RecentProject> find_audacity_recent(const HomeEnv& home);

}  // namespace tolvane
