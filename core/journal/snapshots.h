#pragma once
// Session snapshots: where each session's snapshot folder lies, how its
// snapshots are named and listed, taking one when a session is saved, and
// thinning the older ones.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/journal/history_entry.h"

namespace tolvane {

// Sessions of this size range (bytes, both ends included) get snapshots.
inline constexpr std::uintmax_t kSnapshotMinBytes = 1;
inline constexpr std::uintmax_t kSnapshotMaxBytes = 256ULL * 1024 * 1024;

// Thinning: every snapshot of the last two days counts; up to 32 days the
// newest of each UTC day; after that the newest of each week; never more
// than kSnapshotKeepMax in all.
inline constexpr std::int64_t kSnapshotKeepAllSecs = 2 * 86400;
inline constexpr std::int64_t kSnapshotDailySecs = 32 * 86400;
inline constexpr std::int64_t kSecsPerDay = 86400;
inline constexpr std::int64_t kSecsPerWeek = 7 * 86400;
inline constexpr std::size_t kSnapshotKeepMax = 60;

inline constexpr const char* kSnapshotStampFormat = "%Y%m%d-%H%M%S";

// The stem reduced to its version base and made safe as a file name:
// "Cue 1_v002.rpp" gives "Cue 1".
std::string history_base_name(const std::filesystem::path& session);

// The text the session hash is made of: the path (relative to its project
// folder when it has one), each component lower-cased, joined with "/".
std::string history_session_key(const std::filesystem::path& key_path);
// The low 32 bits of the FNV-1a 64 of the key.
std::uint32_t history_session_hash(const std::string& key);

// The snapshot folder of a session: in its project's ".tolvane/history",
// else under `fallback_root`. Never fails and creates nothing; a folder of an
// older naming scheme is renamed to the current name.
std::filesystem::path history_dir_for(const std::filesystem::path& session, const std::filesystem::path& fallback_root);

// The snapshots of a session, newest first; none when the folder is
// missing or unreadable. The temporary file of an unfinished write is none.
std::vector<HistoryEntry> list_snapshots(const std::filesystem::path& session,
                                         const std::filesystem::path& fallback_root);

// One snapshot file as a history entry: the time from its "%Y%m%d-%H%M%S__"
// prefix read as UTC, else its modification time.
HistoryEntry read_snapshot_entry(const std::filesystem::path& file);

// The UTC time of a stamp "%Y%m%d-%H%M%S"; none unless the whole text is a
// valid date and time.
std::optional<std::int64_t> parse_snapshot_stamp(std::string_view stamp);

// Copies the saved session into its snapshot folder, unless its content is
// the same as the newest snapshot's, then thins the folder. A session that
// cannot be read (gone again) just gets no snapshot. A snapshot that cannot
// be written leaves nothing in the folder and throws Error, and nothing is
// thinned.
void snapshot_session(const std::filesystem::path& session, const std::filesystem::path& fallback_root);

// Deletes the snapshots the retention rules no longer keep, judged at
// `now` (Unix seconds). Never fails.
void prune_snapshots(const std::filesystem::path& session, const std::filesystem::path& fallback_root,
                     std::int64_t now);

}  // namespace tolvane
