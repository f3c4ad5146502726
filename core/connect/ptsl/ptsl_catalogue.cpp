/*
 * Builds the JSON bodies of the scripting commands from plain arguments. The functions keep no
 * state and send nothing: a caller passes the result, with the matching id from cmd, to
 * ptsl_run_command or ptsl_send. Session creation writes rate and depth as names, while a mix
 * export writes them as numbers, so each has its own pair of helpers. Rates and depths outside
 * those lists are replaced, not refused.
 */
#include "core/connect/ptsl/ptsl_catalogue.h"

#include "base/json.h"

namespace tolvane::ptsl {

namespace {

// 48000 has no case because the default already gives its name: 96000 becomes "SR_96000", and
// 22050 becomes "SR_48000".
std::string session_rate_name(std::uint32_t rate) {
    switch (rate) {
        case 44100:
        case 88200:
        case 96000:
        case 176400:
        case 192000: return "SR_" + std::to_string(rate);
        default: return "SR_48000";
    }
}

// 24 is reached through the default, as is any unlisted depth: 20 gives "Bit24".
std::string session_depth_name(std::uint32_t depth) {
    switch (depth) {
        case 16: return "Bit16";
        case 32: return "Bit32Float";
        default: return "Bit24";
    }
}

// The export's own numbering of the depths: 16 gives 2, 32 gives 4, and 24 or anything else gives
// 3.
std::int32_t bounce_depth(std::uint32_t depth) {
    switch (depth) {
        case 16: return 2;
        case 32: return 4;
        default: return 3;
    }
}

// Unlike session_rate_name, this keeps the rate a plain number: 44100 stays 44100, and 22050
// becomes 48000.
std::uint32_t bounce_rate(std::uint32_t rate) {
    switch (rate) {
        case 44100:
        case 48000:
        case 88200:
        case 96000:
        case 176400:
        case 192000: return rate;
        default: return 48000;
    }
}

}  // namespace

PtslJson register_body() { return {{"company_name", "Tolvane"}, {"application_name", "Tolvane"}}; }

// The outer braces are the object and the inner pair its one member; with a single pair of braces
// this would be an array of two strings.
PtslJson task_status_body(const std::string& task_id) { return {{"task_id", task_id}}; }

PtslJson create_session_body(const std::string& name, const std::string& location, std::uint32_t sample_rate,
                             std::uint32_t bit_depth) {
    return {
        {"session_name", name},
        {"session_location", location},
        {"create_from_template", false},
        {"file_type", "FT_WAVE"},
        {"sample_rate", session_rate_name(sample_rate)},
        {"bit_depth", session_depth_name(bit_depth)},
        {"input_output_settings", "IO_Last"},
        {"is_interleaved", true},
        {"is_cloud_project", false},
    };
}

PtslJson open_session_body(const std::string& session_path) { return {{"session_path", session_path}}; }

PtslJson import_body(const std::vector<std::string>& files) {
    return {
        {"import_type", 2},
        {"audio_data",
         {
             {"file_list", files},
             {"audio_operations", 2},
             {"audio_destination", 3},
             {"audio_location", 2},
             {"location_data", {{"location_type", 1}, {"location_options", 3}, {"location_value", ""}}},
         }},
    };
}

// The explicit array() keeps the single filter object inside a list.
PtslJson track_list_body() {
    return {
        {"page_limit", 1000},
        {"track_filter_list", PtslJson::array({{{"filter", 1}, {"is_inverted", false}}})},
    };
}

PtslJson file_locations_body() { return {{"page_limit", 5000}, {"file_filters", PtslJson::array({1})}}; }

PtslJson save_as_body(const std::string& session_name, const std::string& session_location) {
    return {{"session_name", session_name}, {"session_location", session_location}};
}

PtslJson export_mix_body(const std::string& file_name, MixSourceKind source_kind, const std::string& source_name,
                         std::uint32_t bit_depth, std::uint32_t sample_rate, const std::string& directory) {
    // Built once and used in both lists below, so the two cannot name different sources. A bus
    // named "Verb" gives source_type 2 and name "Verb".
    const PtslJson source = {{"source_type", static_cast<std::int32_t>(source_kind)}, {"name", source_name}};
    return {
        {"file_name", file_name},
        {"file_type", 3},
        {"files_list", PtslJson::array({source})},
        {"mix_source_list", PtslJson::array({source})},
        {"audio_info",
         {
             {"compression_type", 2},
             {"export_format", 4},
             {"bit_depth", bounce_depth(bit_depth)},
             {"sample_rate", bounce_rate(sample_rate)},
             {"pad_to_frame_boundary", 2},
             {"delivery_format", 3},
         }},
        {"location_info", {{"import_after_bounce", 2}, {"file_destination", 3}, {"directory", directory}}},
        {"offline_bounce", 3},
    };
}

// Takes nothing from the caller: of the include switches, only the markers and the plug-in list
// are on.
PtslJson session_info_text_body() {
    return {
        {"include_file_list", false},       {"include_clip_list", false},  {"include_markers", true},
        {"include_plugin_list", true},      {"include_track_edls", false}, {"show_sub_frames", false},
        {"include_user_timestamps", false}, {"track_list_type", 1},        {"fade_handling_type", 2},
        {"track_offset_options", 2},        {"text_as_file_format", 2},    {"output_type", 2},
    };
}

// The start time is also written as the end time, so the entry marks a point and not a range. The
// text is passed on unparsed.
PtslJson add_memory_location_body(const std::string& name, const std::string& start_time) {
    return {
        {"name", name},
        {"start_time", start_time},
        {"end_time", start_time},
        {"time_properties", 1},
        {"reference", 2},
        {"general_properties", {{"track_visibility", false}}},
        {"comments", "Added from Tolvane"},
        {"location", 1},
    };
}

PtslJson timeline_selection_body() { return {{"time_scale", 5}}; }

// Uses the same MixSourceKind numbers as export_mix_body, so a kind listed here can be passed
// unchanged to an export.
PtslJson mix_source_list_body(MixSourceKind kind) { return {{"type", static_cast<std::int32_t>(kind)}}; }

}  // namespace tolvane::ptsl
