#include "core/journal/history_entry.h"

#include <algorithm>

#include "core/files/copy.h"

namespace tolvane {

Json history_entry_to_json(const HistoryEntry& entry) {
    Json value = Json::object();
    value["path"] = entry.path;
    value["at"] = entry.at;
    value["size"] = entry.size;
    value["name"] = entry.name;
    value["source"] = entry.source;
    value["restorable"] = entry.restorable;
    return value;
}

Json history_entries_to_json(const std::vector<HistoryEntry>& entries) {
    Json out = Json::array();
    for (const auto& entry : entries) out.push_back(history_entry_to_json(entry));
    return out;
}

void sort_newest_first(std::vector<HistoryEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const HistoryEntry& a, const HistoryEntry& b) { return a.at > b.at; });
}

std::int64_t history_time_of(const std::filesystem::path& path) { return file_modified_secs(path); }

}  // namespace tolvane
