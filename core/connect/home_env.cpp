/*
 * Copies the user's folders out of the environment at each call, keeping unset variables apart
 * from empty ones.
 */
#include "core/connect/home_env.h"

#include <cstdlib>

namespace tolvane {

namespace {

std::optional<std::filesystem::path> variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

HomeEnv read_home_env() {
    HomeEnv env;
    // An empty HOME still wins, so USERPROFILE is consulted only when HOME is unset.
    if (auto home = variable("HOME")) {
        env.home = *home;
    } else if (auto profile = variable("USERPROFILE")) {
        env.home = *profile;
    }
    env.app_data = variable("APPDATA");
    env.local_app_data = variable("LOCALAPPDATA");
    return env;
}

}  // namespace tolvane
