#pragma once
// The arrangement clips of one Live track.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "core/convert/conv_model.h"
#include "core/convert/xml_dom.h"

namespace tolvane {

struct LiveClipContext {
    double seconds_per_beat = 0.5;
    std::filesystem::path set_folder;
};

// The clip elements named `clip_name` under every ArrangerAutomation/Events
// below the track's DeviceChain/MainSequencer, in document order.
std::vector<const XmlElement*> arrangement_clips(const XmlElement& track, std::string_view clip_name);

// An audio clip; none when it names no file. Adds the warp warning when the
// clip's warp markers cannot be honoured.
std::optional<ConvClip> read_live_audio_clip(const XmlElement& clip, const LiveClipContext& context,
                                             ConvProject& project);

// A MIDI clip with its enabled notes inside the clip, sorted by start.
// Notes on keys above 127 are dropped with a warning.
ConvClip read_live_midi_clip(const XmlElement& clip, const LiveClipContext& context, ConvProject& project);

}  // namespace tolvane
