#pragma once
// What every project-file reader yields: tempo, sample rate, tracks, media
// with whether each file exists, plug-ins and markers. Its JSON form is both
// what the front end receives and what the parse cache stores.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"

namespace tolvane {

struct MediaRef {
    std::string path;  // UTF-8, ill-formed parts replaced by U+FFFD
    bool exists = false;
    bool operator==(const MediaRef&) const = default;
};

struct Marker {
    std::string name;
    double position = 0;  // in the session's time unit
    std::optional<double> region_end;
    bool operator==(const Marker&) const = default;
};

inline constexpr std::string_view kSecondsUnit = "seconds";
inline constexpr std::string_view kBeatsUnit = "beats";

struct ParsedSession {
    std::optional<double> tempo;
    std::optional<std::uint32_t> sample_rate;
    std::optional<std::uint32_t> track_count;
    std::vector<std::string> track_names;
    std::vector<MediaRef> media;
    std::uint32_t missing_media = 0;
    std::vector<std::string> plugins;
    std::vector<Marker> markers;
    std::string time_unit;
    bool operator==(const ParsedSession&) const = default;

    // A fresh record as every reader starts it.
    static ParsedSession fresh(std::string_view time_unit) {
        ParsedSession session;
        session.time_unit = time_unit;
        return session;
    }
};

// Appends the name without the white space at its ends; an absent or blank
// name changes nothing.
void push_plugin_name(ParsedSession& session, std::optional<std::string_view> name);

// How a reader orders its markers by position.
enum class MarkerOrder {
    Numeric,     // 0 and -0 are equal
    TotalOrder,  // -0 before 0
};
// Drops markers whose position or region end is not a finite number (a
// stored record must read back), then sorts the rest by position, stably.
void sort_markers(std::vector<Marker>& markers, MarkerOrder order);

// The last step of every reader: media sorted by path byte for byte (stable)
// with repeated paths dropped (the first one added stays), missingMedia
// counted, plug-ins sorted by their Unicode lower-case form (stable) with
// adjacent exact repeats dropped. A tempo or marker that is not a finite
// number is dropped too, so the record always reads back from its JSON.
ParsedSession finish_parsed_session(ParsedSession session);

// Compact JSON, keys in field order, every key present; a float that is not
// finite is written as null.
void to_json(Json& json, const MediaRef& media);
void to_json(Json& json, const Marker& marker);
void to_json(Json& json, const ParsedSession& session);
std::string parsed_session_json_text(const ParsedSession& session);

// Reads the JSON form back strictly: keys in any order, unknown keys
// skipped, a repeated key or trailing text fails. Throws Error.
ParsedSession parsed_session_from_json_text(std::string_view text);

}  // namespace tolvane
