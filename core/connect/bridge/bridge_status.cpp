/*
 * Reads a bridge's status file and decides whether it still speaks for a running bridge.
 * read_bridge_status_file does the disk work and accept_bridge_status judges the reading without
 * touching a file. Both are handed the current time, and both test freshness: the first to spare a
 * read, the second because time may have passed since.
 */
#include "core/connect/bridge/bridge_status.h"

#include <cmath>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/file_io.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Only a missing, null or non-finite value is absent; a value of another type throws and costs the
// whole status.
std::optional<double> optional_number(const JsonNode& object, std::string_view key) {
    auto node = object.find(key);
    if (!node || node->is_null()) return std::nullopt;
    const double value = node->as_number();
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// One missing required key throws out of here and voids the status, not just the project. The
// limit given to as_unsigned keeps the casts to 32 bits from cutting a value.
ReaperProject decode_project(const JsonNode& node) {
    ReaperProject p;
    p.name = node.require("name").as_string();
    p.path = node.require("path").as_string();
    p.dirty = node.require("dirty").as_bool();
    p.play_state = static_cast<std::uint32_t>(node.require("playState").as_unsigned(UINT32_MAX));
    p.playing = node.require("playing").as_bool();
    p.recording = node.require("recording").as_bool();
    p.tempo = optional_number(node, "tempo");
    p.sample_rate = optional_number(node, "sampleRate");
    p.tracks = static_cast<std::uint32_t>(node.require("tracks").as_unsigned(UINT32_MAX));
    p.cursor = optional_number(node, "cursor");
    return p;
}

}  // namespace

fs::path bridge_status_path(const fs::path& bridge_dir) { return bridge_dir / "status.json"; }

std::optional<BridgeStatus> decode_bridge_status(std::string_view text) {
    try {
        const JsonDocument doc = JsonDocument::parse(text);
        const JsonNode root = doc.root();
        BridgeStatus status;
        status.bridge = root.require("bridge").as_string();
        status.time = root.require("time").as_signed();
        if (auto project = root.find("project"); project && !project->is_null()) {
            status.project = decode_project(*project);
        }
        // Unlike "project", a null is not skipped here but goes to as_bool.
        if (auto stopped = root.find("stopped"); stopped) status.stopped = stopped->as_bool();
        return status;
    } catch (const Error&) {
        return std::nullopt;
    }
}

// Both ends count: at second 100, times from 97 to 103 are fresh.
bool bridge_status_fresh(SystemTime modified, SystemTime now) {
    return modified >= now - kBridgeStatusFreshness && modified <= now + kBridgeStatusFreshness;
}

std::optional<BridgeStatus> accept_bridge_status(const std::optional<StatusFileReading>& reading, SystemTime now) {
    if (!reading || !bridge_status_fresh(reading->modified, now) || !reading->text) return std::nullopt;
    auto status = decode_bridge_status(*reading->text);
    if (!status || status->stopped) return std::nullopt;
    return status;
}

std::optional<StatusFileReading> read_bridge_status_file(const fs::path& bridge_dir, SystemTime now) {
    const fs::path file = bridge_status_path(bridge_dir);
    std::error_code ec;
    // The time is taken before the text. If the script rewrites the file in between, the text is
    // newer than its time, so old text never passes under a newer time.
    const auto written = fs::last_write_time(file, ec);
    if (ec) return std::nullopt;
    StatusFileReading reading;
    // The file clock may have its own epoch, so its time is converted before it is compared with
    // system time.
    reading.modified = std::chrono::time_point_cast<SystemTime::duration>(std::chrono::file_clock::to_sys(written));
    // A stale file is not worth reading.
    if (!bridge_status_fresh(reading.modified, now)) return reading;
    ignore_failure("reading a status file that went away or is unreadable",
                   [&] { reading.text = platform::read_file_if_present(file, kMaxBridgeFileBytes); });
    return reading;
}

}  // namespace tolvane
