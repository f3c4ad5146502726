#pragma once
// One earlier state of a session that the history can show: a snapshot kept
// by Tolvane or a backup kept by the session's DAW.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

struct HistoryEntry {
    std::string path;
    std::int64_t at = 0;  // Unix seconds
    std::uint64_t size = 0;
    std::string name;
    std::string source;  // the DAW's display name, or "Tolvane"
    bool restorable = true;
    bool operator==(const HistoryEntry&) const = default;
};

// {path, at, size, name, source, restorable}
void to_json(Json& out, const HistoryEntry& entry);

// Newest first; entries of the same second keep their order.
void sort_newest_first(std::vector<HistoryEntry>& entries);

// A file's last-write time in whole Unix seconds (links followed), 0 when
// it cannot be read or lies before 1970.
std::int64_t history_time_of(const std::filesystem::path& path);

}  // namespace tolvane
