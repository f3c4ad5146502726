#pragma once
// What Live's control-surface script reports in the Ableton bridge's
// status.json, rewritten about twice a second while the script runs. Like
// every bridge status it counts only while it is at most 3 s old.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace tolvane {

struct Locator {
    std::string name;
    double time = 0;  // beats

    bool operator==(const Locator&) const = default;
};

struct AbletonStatus {
    std::string bridge;
    std::int64_t time = 0;  // Unix seconds, informational
    std::string live;       // "12.1.5", or empty
    std::optional<double> tempo;
    bool playing = false;
    bool recording = false;
    std::vector<std::string> tracks;
    std::vector<Locator> locators;
    bool can_import = false;
    bool stopped = false;

    bool operator==(const AbletonStatus&) const = default;
};

// The text as a status; none when it is not one JSON object of this shape
// (bridge and time required, every other key optional, a key twice or a
// value of another type refused, nothing but white space after it).
std::optional<AbletonStatus> decode_ableton_status(std::string_view text);

// The fresh status of the bridge folder at `at`; none when it is missing,
// stale, unreadable, malformed or says the script stopped.
std::optional<AbletonStatus> read_ableton_status(const std::filesystem::path& bridge_dir, SystemTime at);

}  // namespace tolvane
