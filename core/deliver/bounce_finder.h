#pragma once
// The bounces a project offers for delivery, found on disk and filed under
// the project's units, the folder its deliveries go to and the folder DAWs
// render into. All only list folders and read metadata and audio headers;
// none writes or fails.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/deliver/delivery_records.h"

namespace tolvane {

struct FoundBounce {
    std::string path;           // as text, invalid parts replaced
    std::string name;           // file name with extension
    std::int64_t modified = 0;  // Unix seconds; 0 when unreadable or before 1970
    SourceKind kind = SourceKind::mix;
    std::optional<std::string> stem;  // the stem's display name; none for a mix
    // From the file's header: all four present, or all none.
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint16_t> channels;
    std::optional<std::uint16_t> bits;
    std::optional<double> seconds;

    bool operator==(const FoundBounce&) const = default;
};

void to_json(Json& j, const FoundBounce& b);

// A unit as the finder reads it.
struct BounceUnit {
    std::string number;
    std::string name;
    std::string folder;  // inside the units folder
};

// Searches the project's own bounce folders (sub-folders whose names speak
// of bounces, mixes, renders, prints or exports, not deliveries) and each
// unit's Renders, Bounces, Bounced Files, Mixdown, Rendered Files and Exports
// folders, three levels deep, and files every audio file under the first
// unit whose name words its file name holds, else under the first unit whose
// folder holds it or that names a file or folder of its path inside the
// project (the project folder itself never counts). Each list is newest
// first, a path listed once.
std::map<std::string, std::vector<FoundBounce>> find_bounces(const std::filesystem::path& project_folder,
                                                             const std::filesystem::path& units_folder,
                                                             const std::vector<BounceUnit>& units);

// The first sub-folder of the project whose name contains "deliver", else
// the project folder joined with "Deliverables" (not created).
std::filesystem::path deliverables_dir(const std::filesystem::path& project_folder);

// The first sub-folder of the project whose name contains "bounce", else
// the project folder joined with "Bounces" (not created): where a DAW
// renders a mix for delivery.
std::filesystem::path bounces_dir(const std::filesystem::path& project_folder);

}  // namespace tolvane
