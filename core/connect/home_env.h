#pragma once
// The user's own folders as the environment names them, read afresh at each
// use so a changed environment is seen by the next operation. Values are
// taken as they are: an empty variable counts as set, nothing is trimmed or
// made absolute.

#include <filesystem>
#include <optional>

namespace tolvane {

struct HomeEnv {
    std::filesystem::path home;                           // HOME, else USERPROFILE, else empty
    std::optional<std::filesystem::path> app_data;        // APPDATA
    std::optional<std::filesystem::path> local_app_data;  // LOCALAPPDATA
};

HomeEnv read_home_env();

}  // namespace tolvane
