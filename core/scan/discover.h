#pragma once
// Indexing a chosen set of folders in one go, with live progress and a way
// to stop, and the folders of the user's profile suggested for it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/roots.h"
#include "core/scan/scan_host.h"

namespace tolvane {

// At most one "discover-progress" event per folder within this time, besides
// the one that closes the folder.
inline constexpr std::chrono::milliseconds kDiscoverProgressInterval{150};

struct DiscoverProgress {
    std::string location;  // the chosen folder being walked
    std::uint64_t visited = 0;
    std::uint32_t sessions = 0;
    std::string current;  // the folder the walk is in
    bool done = false;    // the folder's walk has finished
};

// {"location", "visited", "sessions", "current", "done"}
void to_json(Json& out, const DiscoverProgress& progress);

// Adds each folder that lies in no existing root as a root of kind "index",
// rebuilds the watcher, then walks every folder with progress events until
// the scan_cancel flag is set; sends "index-changed" and returns the number
// of sessions found. Errors of reading or storing roots, opening the index
// or a walk are thrown (roots stored so far stay; no "index-changed").
std::uint32_t discover(ScanHost& host, const std::vector<std::string>& paths,
                       std::chrono::milliseconds progress_interval = kDiscoverProgressInterval);

struct SuggestedLocation {
    std::string label;
    std::string path;
    bool already = false;  // a root with exactly this path text exists
};

// {"label", "path", "kind": "home", "already"}
void to_json(Json& out, const SuggestedLocation& location);

// Documents, Music, Desktop, Downloads and Movies of the user, in this
// order, those that exist as folders. Never fails.
std::vector<SuggestedLocation> scan_locations(const std::vector<Root>& roots);

}  // namespace tolvane
