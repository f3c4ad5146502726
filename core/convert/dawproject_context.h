#pragma once
// What the parts of the DAWproject reader share during one read.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/convert/conv_model.h"
#include "core/convert/xml_dom.h"
#include "core/convert/zip_reader.h"

namespace tolvane {

struct DawprojectReadContext {
    ConvProject& project;
    std::filesystem::path base_folder;   // holds the DAWproject file
    std::filesystem::path media_folder;  // receives embedded audio
    ZipReader& archive;
    std::map<std::string, std::string> extracted;  // entry name -> file written
    std::uint64_t extracted_bytes = 0;
    std::uint64_t max_extracted_bytes = 0;
    std::uint64_t free_space_kept = 0;
    std::set<std::string> not_audio;  // entries left out for expanding too far
    std::size_t alias_clips = 0;      // clips that only point at another clip
    bool media_folder_swept = false;  // of temporary files a killed run left

    double seconds_per_beat() const { return tolvane::seconds_per_beat(project.tempo); }
};

using ClipsByTrack = std::map<std::string, std::vector<ConvClip>>;

// The audio file a File element names: external ones resolved against the
// base folder, embedded ones extracted (once per entry). None when it
// cannot be had.
std::optional<std::string> resolve_dawproject_file(DawprojectReadContext& context, const XmlElement& file);

// Files the clips below an arrangement's Lanes element by track reference.
void read_dawproject_lanes(DawprojectReadContext& context, const XmlElement& lanes, ClipsByTrack& clips_by_track);

}  // namespace tolvane
