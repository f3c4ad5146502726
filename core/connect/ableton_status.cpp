/*
 * Reads the status the Ableton script leaves in the bridge folder and decides whether it counts as
 * a live connection. read_ableton_status checks that the file has text and is fresh before
 * decode_ableton_status parses it, and drops a status that says the script stopped. Every refusal
 * gives the same empty result, so callers can't tell a missing file from an old or malformed one.
 */
#include "core/connect/ableton_status.h"

#include "base/error.h"
#include "base/json.h"
#include "core/connect/bridge/bridge_status.h"

namespace tolvane {

namespace {

std::vector<std::string> text_list(const JsonNode& list) {
    std::vector<std::string> out;
    list.expect_array();
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list.at(i).as_string());
    return out;
}

// Each locator needs both its name and its time; one incomplete item fails the whole status, not
// just that locator.
std::vector<Locator> locator_list(const JsonNode& list) {
    std::vector<Locator> out;
    list.expect_array();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const JsonNode item = list.at(i);
        out.push_back(Locator{item.require("name").as_string(), item.require("time").as_number()});
    }
    return out;
}

// A missing key counts as false.
bool flag(const JsonNode& root, std::string_view key) {
    const auto node = root.find(key);
    return node && node->as_bool();
}

}  // namespace

// All or nothing: an Error at any field discards what was read so far, so no half-filled status
// gets out. Only `bridge` and `time` must be there; the other keys may be absent and then keep
// their defaults.
std::optional<AbletonStatus> decode_ableton_status(std::string_view text) {
    try {
        const JsonDocument doc = JsonDocument::parse(text);
        const JsonNode root = doc.root();
        root.expect_object();
        AbletonStatus status;
        status.bridge = root.require("bridge").as_string();
        status.time = root.require("time").as_signed();
        if (const auto live = root.find("live")) status.live = live->as_string();
        // A null tempo is treated like a missing one and leaves the field at its default.
        if (const auto tempo = root.find("tempo"); tempo && !tempo->is_null()) status.tempo = tempo->as_number();
        status.playing = flag(root, "playing");
        status.recording = flag(root, "recording");
        if (const auto tracks = root.find("tracks")) status.tracks = text_list(*tracks);
        if (const auto locators = root.find("locators")) status.locators = locator_list(*locators);
        status.can_import = flag(root, "canImport");
        status.stopped = flag(root, "stopped");
        return status;
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<AbletonStatus> read_ableton_status(const std::filesystem::path& bridge_dir, SystemTime at) {
    const auto reading = read_bridge_status_file(bridge_dir, at);
    // Freshness goes by the file's modification time; the `time` inside the status plays no part
    // here.
    if (!reading || !reading->text || !bridge_status_fresh(reading->modified, at)) return std::nullopt;
    auto status = decode_ableton_status(*reading->text);
    // A stopped script's last file may still be fresh, so the flag has to be checked as well.
    if (!status || status->stopped) return std::nullopt;
    return status;
}

}  // namespace tolvane
