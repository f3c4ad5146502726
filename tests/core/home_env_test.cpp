// The user's folders as the environment gives them, taken as they are.
#include "core/connect/home_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/fixtures/env_override.h"

namespace tolvane {
namespace {

using testing::EnvOverride;

// Runs read_home_env against a table of values for HOME, USERPROFILE and LOCALAPPDATA, with
// APPDATA fixed, and compares the results as text so that any trimming or rewriting shows.
TEST(HomeEnv, FromTheEnvironmentAsItIs) {
    struct Case {
        const char* what;
        const char* home;
        const char* profile;
        const char* local;
        std::string want_home;
        std::optional<std::string> want_local;
    };
    const Case cases[] = {
        {"HOME first", "/home/ana", "C:\\Users\\ana", "/l", "/home/ana", "/l"},
        {"the profile without HOME", nullptr, "C:\\Users\\producer", nullptr, "C:\\Users\\producer", std::nullopt},
        {"an empty HOME counts as set", "", "C:\\Users\\producer", "", "", ""},
        {"neither: an empty path", nullptr, nullptr, nullptr, "", std::nullopt},
        {"nothing trimmed", " /home/ana ", nullptr, nullptr, " /home/ana ", std::nullopt},
    };
    for (const auto& c : cases) {
        // All four overrides must be in place before read_home_env is called, and they last for
        // one pass of the loop. A null in the table means the variable is unset, which is not the
        // same as empty.
        EnvOverride home("HOME", c.home);
        EnvOverride profile("USERPROFILE", c.profile);
        EnvOverride local("LOCALAPPDATA", c.local);
        EnvOverride roaming("APPDATA", "R:\\Roaming");
        const HomeEnv env = read_home_env();
        EXPECT_EQ(env.home.string(), c.want_home) << c.what;
        // An empty LOCALAPPDATA must give an optional holding an empty path, an unset one nullopt.
        EXPECT_EQ(env.local_app_data ? std::optional(env.local_app_data->string()) : std::nullopt, c.want_local)
            << c.what;
        EXPECT_EQ(env.app_data, std::filesystem::path("R:\\Roaming")) << c.what;
    }
}

}  // namespace
}  // namespace tolvane
