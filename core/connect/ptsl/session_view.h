#pragma once
// What a session open in Pro Tools holds, asked of Pro Tools since its
// session files are not read from disk: the tracks, the media files with
// their online state, and the plug-ins and markers read out of the
// session-information text that Pro Tools writes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/connect/ptsl/ptsl_client.h"

namespace tolvane::ptsl {

struct ProToolsTrack {
    std::string name;
    std::string kind;
    bool muted = false;
    bool inactive = false;
    bool hidden = false;

    bool operator==(const ProToolsTrack&) const = default;
};

struct ProToolsMedia {
    std::string path;
    bool online = true;

    bool operator==(const ProToolsMedia&) const = default;
};

struct ProToolsPlugin {
    std::string manufacturer;
    std::string name;
    std::string version;
    std::string format;
    std::uint32_t instances = 1;

    bool operator==(const ProToolsPlugin&) const = default;
};

struct SessionInfoListing {
    std::vector<ProToolsPlugin> plugins;
    std::vector<std::string> markers;
};

struct ProToolsSessionInfo {
    std::vector<ProToolsTrack> tracks;
    std::vector<ProToolsMedia> media;
    std::vector<ProToolsPlugin> plugins;
    std::vector<std::string> markers;
};

// The reply of the track list: tracks in Pro Tools' order.
std::vector<ProToolsTrack> tracks_from_reply(const PtslJson& reply);
// The reply of the file list: entries with a non-empty path.
std::vector<ProToolsMedia> media_from_reply(const PtslJson& reply);
// The plug-in and marker listings of a session-information text.
SessionInfoListing parse_session_info_text(std::string_view text);

// Asks the three questions; the caller holds the client's lock. A failed
// track list fails the whole; a failed file list or text leaves its part
// empty.
ProToolsSessionInfo ptsl_session_info(PtslClient& client);

void to_json(Json& out, const ProToolsTrack& track);
void to_json(Json& out, const ProToolsMedia& media);
void to_json(Json& out, const ProToolsPlugin& plugin);
void to_json(Json& out, const ProToolsSessionInfo& info);

}  // namespace tolvane::ptsl
