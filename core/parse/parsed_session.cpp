/*
 * Cleans up a session record and turns it into JSON text and back. Plug-in names are trimmed as
 * they are added and markers have their own sort; the finishing step then removes duplicates,
 * counts missing files and drops non-finite numbers. It has to run before the record is
 * serialised, because the streaming reader that takes the text back refuses a null marker
 * position.
 */
#include "core/parse/parsed_session.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "core/parse/parsed_session_reader.h"

namespace tolvane {

namespace {

Json optional_number(const std::optional<double>& value) {
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

template <typename T>
Json optional_integer(const std::optional<T>& value) {
    if (!value) return nullptr;
    return *value;
}

bool is_finite_marker(const Marker& marker) {
    return std::isfinite(marker.position) && (!marker.region_end || std::isfinite(*marker.region_end));
}

// The IEEE total order of two finite floats: -0 comes before 0.
bool total_order_less(double a, double b) {
    // Finite numbers that compare equal can differ only in the sign of zero, so the sign bits
    // settle just that case.
    if (a != b) return a < b;
    return std::signbit(a) && !std::signbit(b);
}

}  // namespace

void push_plugin_name(ParsedSession& session, std::optional<std::string_view> name) {
    if (!name) return;
    const std::string_view trimmed = trim_unicode(*name);
    if (!trimmed.empty()) session.plugins.emplace_back(trimmed);
}

void sort_markers(std::vector<Marker>& markers, MarkerOrder order) {
    // Has to come before the sort: a NaN compares false with every number, which breaks the
    // ordering std::stable_sort requires.
    std::erase_if(markers, [](const Marker& m) { return !is_finite_marker(m); });
    if (order == MarkerOrder::Numeric) {
        std::stable_sort(markers.begin(), markers.end(),
                         [](const Marker& a, const Marker& b) { return a.position < b.position; });
    } else {
        std::stable_sort(markers.begin(), markers.end(),
                         [](const Marker& a, const Marker& b) { return total_order_less(a.position, b.position); });
    }
}

ParsedSession finish_parsed_session(ParsedSession session) {
    // Stability decides which duplicate survives, since std::unique keeps the first of equal
    // neighbours, together with its exists flag.
    std::stable_sort(session.media.begin(), session.media.end(),
                     [](const MediaRef& a, const MediaRef& b) { return a.path < b.path; });
    session.media.erase(std::unique(session.media.begin(), session.media.end(),
                                    [](const MediaRef& a, const MediaRef& b) { return a.path == b.path; }),
                        session.media.end());
    // Counted after the duplicates are gone, so a missing file referenced twice counts once.
    session.missing_media = static_cast<std::uint32_t>(
        std::count_if(session.media.begin(), session.media.end(), [](const MediaRef& m) { return !m.exists; }));

    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(session.plugins.size());
    // Both arguments are evaluated before the pair is built, so the key is taken from the name
    // while it is still intact.
    for (auto& name : session.plugins) keyed.emplace_back(unicode_lower(name), std::move(name));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    session.plugins.clear();
    for (auto& [key, name] : keyed) {
        // Compares the names, not the keys: Comp, Comp, comp becomes Comp, comp, while Comp, comp,
        // Comp keeps all three because the equal names are not neighbours.
        if (session.plugins.empty() || session.plugins.back() != name) session.plugins.push_back(std::move(name));
    }

    if (session.tempo && !std::isfinite(*session.tempo)) session.tempo.reset();
    std::erase_if(session.markers, [](const Marker& m) { return !is_finite_marker(m); });
    return session;
}

void to_json(Json& json, const MediaRef& media) {
    json = Json::object();
    json["path"] = media.path;
    json["exists"] = media.exists;
}

void to_json(Json& json, const Marker& marker) {
    json = Json::object();
    json["name"] = marker.name;
    json["position"] = std::isfinite(marker.position) ? Json(marker.position) : Json(nullptr);
    json["regionEnd"] = optional_number(marker.region_end);
}

// The key names must match those in the reader's field_slot, which skips a name it does not know
// and then fails if a required one is missing.
void to_json(Json& json, const ParsedSession& session) {
    json = Json::object();
    json["tempo"] = optional_number(session.tempo);
    json["sampleRate"] = optional_integer(session.sample_rate);
    json["trackCount"] = optional_integer(session.track_count);
    json["trackNames"] = session.track_names;
    json["media"] = session.media;
    json["missingMedia"] = session.missing_media;
    json["plugins"] = session.plugins;
    json["markers"] = session.markers;
    json["timeUnit"] = session.time_unit;
}

std::string parsed_session_json_text(const ParsedSession& session) { return json_compact(Json(session)); }

ParsedSession parsed_session_from_json_text(std::string_view text) { return read_parsed_session_json(text); }

}  // namespace tolvane
