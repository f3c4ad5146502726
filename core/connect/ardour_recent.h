#pragma once
// Which session a running Ardour or Mixbus has open: the first entry of the
// newest "recent" list in their configuration folders (one per major
// version, ardour8, Mixbus10 ...), both families searched together.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/connect/home_env.h"

namespace tolvane {

struct RecentArdourSession {
    std::string name;
    std::filesystem::path session_file;
    std::int64_t time = 0;  // Unix seconds; 0 when unknown

    bool operator==(const RecentArdourSession&) const = default;
};

// The folders whose "recent" files are looked at, in this order: those in
// Library/Preferences and .config of the home folder, in the user's
// configuration folder when that is elsewhere, and in the local
// application-data folder.
std::vector<std::filesystem::path> ardour_config_roots(const HomeEnv& home);

// The (name, folder) pairs of a "recent" text: lines without their trailing
// CRs, blank ones skipped, taken two by two (an odd last line is ignored).
std::vector<std::pair<std::string, std::string>> recent_session_pairs(std::string_view text);

// The most recent session of the newest list; none when anything is missing.
// Never fails.
std::optional<RecentArdourSession> ardour_recent_session(const std::vector<std::filesystem::path>& roots);

}  // namespace tolvane
