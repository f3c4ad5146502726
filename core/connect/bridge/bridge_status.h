#pragma once
// The REAPER bridge's status.json: rewritten about twice a second by the
// script while REAPER runs, and once more with "stopped" true when it ends.
// It counts only while its modification time is recent; the time written
// inside it is informational.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "core/model/live_state.h"

namespace tolvane {

// A bridge's status and result files hold a few kilobytes; a larger one is
// invalid and is refused from its size, unread.
inline constexpr std::size_t kMaxBridgeFileBytes = std::size_t{1} << 20;

// A status file older than this is a bridge that stopped reporting.
inline constexpr std::chrono::seconds kBridgeStatusFreshness{3};

// The status file of a bridge folder.
std::filesystem::path bridge_status_path(const std::filesystem::path& bridge_dir);

// The text of a status file as a BridgeStatus; none when it is not one JSON
// object of the expected shape (required keys, types, a key twice, text after
// it). Numbers that are not finite read as absent.
std::optional<BridgeStatus> decode_bridge_status(std::string_view text);

// What a reader saw of the status file: its modification time and, when it
// could be read, its text.
struct StatusFileReading {
    SystemTime modified;
    std::optional<std::string> text;
};

// Whether a file modified at `modified` still counts at `now`: at most 3 s
// old. A time more than 3 s ahead counts as stale as well: the clock was set
// back, and a bridge that died before that must not look alive for as long.
bool bridge_status_fresh(SystemTime modified, SystemTime now);

// The status a reading gives at `now`: none for no file, a stale file, an
// unreadable or undecodable text, or a status saying "stopped".
std::optional<BridgeStatus> accept_bridge_status(const std::optional<StatusFileReading>& reading, SystemTime now);

// Reads the status file of `bridge_dir` (its time first; the text only when
// it is fresh at `now` and at most kMaxBridgeFileBytes). Never fails: what
// cannot be read is left out.
std::optional<StatusFileReading> read_bridge_status_file(const std::filesystem::path& bridge_dir, SystemTime now);

}  // namespace tolvane
