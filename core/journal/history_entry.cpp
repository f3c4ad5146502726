/*
 * Turns history entries into JSON, orders them by time and reads a file's modification time.
 */
#include "core/journal/history_entry.h"

#include <algorithm>

#include "base/json.h"
#include "core/files/copy.h"

namespace tolvane {

void to_json(Json& out, const HistoryEntry& entry) {
    out = Json::object();
    out["path"] = entry.path;
    out["at"] = entry.at;
    out["size"] = entry.size;
    out["name"] = entry.name;
    out["source"] = entry.source;
    out["restorable"] = entry.restorable;
}

void sort_newest_first(std::vector<HistoryEntry>& entries) {
    // The strict > makes entries with equal times equivalent, and the stable sort then leaves
    // those in the order they came in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.at > b.at; });
}

std::int64_t history_time_of(const std::filesystem::path& path) { return file_modified_secs(path); }

}  // namespace tolvane
