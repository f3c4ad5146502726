/*
 * Turns environment variables into scoped overrides and holds them in one object, whose lifetime
 * is theirs. The caller has to keep the returned pointer: dropping it gives the machine's own
 * places back. Each variable is looked at once, while the object is built.
 */
#include "app/startup/test_places.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "app/commands/test_commands.h"
#include "base/diagnostics.h"
#include "core/index/index_size_limit.h"
#include "platform/daw_paths.h"
#include "platform/drive_mounts.h"
#include "platform/file_watcher.h"
#include "platform/processes.h"

namespace tolvane {

namespace {

std::optional<std::string> variable(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    // The text is copied out, since a later change to the environment may invalidate the pointer
    // from getenv.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::optional<std::uint32_t> count_variable(std::string_view name) {
    const auto text = variable(name);
    if (!text) return std::nullopt;
    std::uint32_t count = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), count);
    // Parsing stops at the first character that is no digit without an error, so "12k" is caught
    // only by the end check. A number above 4294967295, such as 4294967296, sets ec instead.
    // Either way the override is left out and start-up goes on; "0" is a valid count.
    if (ec != std::errc{} || end != text->data() + text->size()) {
        diagnose(std::string(name) + " is not a count: \"" + *text + "\"");
        return std::nullopt;
    }
    return count;
}

class EnvironmentPlaces final : public TestPlaces {
public:
    EnvironmentPlaces() {
        if (const auto folder = variable(kTestProcessesVariable)) processes_.emplace(*folder);
        if (const auto folder = variable(kTestAudacityPipesVariable)) audacity_pipes_.emplace(*folder);
        if (const auto folder = variable(kTestResolveVariable)) resolve_.emplace(*folder);
        if (const auto file = variable(kTestFstabVariable)) fstab_.emplace(*file);
        if (const auto watches = count_variable(kTestWatchBudgetVariable)) watch_budget_.emplace(*watches);
        if (const auto bytes = count_variable(kTestIndexBytesVariable)) index_bytes_.emplace(*bytes);
    }

private:
    // Optional, because an override takes effect by being constructed: an empty member changes
    // nothing.
    std::optional<platform::ScopedProcessTableOverride> processes_;
    std::optional<platform::ScopedAudacityPipeFolderOverride> audacity_pipes_;
    std::optional<platform::ScopedResolveFolderOverride> resolve_;
    std::optional<platform::ScopedFstabOverride> fstab_;
    std::optional<platform::ScopedWatchBudgetOverride> watch_budget_;
    std::optional<ScopedIndexSizeLimit> index_bytes_;
};

}  // namespace

std::unique_ptr<TestPlaces> take_test_places() {
    // Returns before any variable is read, so an ordinary run is not affected by them.
    if (!test_commands_enabled()) return nullptr;
    return std::make_unique<EnvironmentPlaces>();
}

}  // namespace tolvane
