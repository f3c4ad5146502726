#pragma once
// Every Pro Tools scripting command the program sends: its id and the exact
// body. Members are written in byte order of their keys whatever order they
// are built in (PtslJson keeps objects sorted).

#include <cstdint>
#include <string>
#include <vector>

#include "core/connect/ptsl/ptsl_messages.h"

namespace tolvane::ptsl {

namespace cmd {
inline constexpr std::int32_t kCreateSession = 0;
inline constexpr std::int32_t kOpenSession = 1;
inline constexpr std::int32_t kImport = 2;
inline constexpr std::int32_t kTrackList = 3;
inline constexpr std::int32_t kTaskStatus = 12;
// Lets a call through without registration like kRegister; never sent.
inline constexpr std::int32_t kUnregisteredPassage = 13;
inline constexpr std::int32_t kFileLocations = 16;
inline constexpr std::int32_t kSave = 18;
inline constexpr std::int32_t kSaveAs = 19;
inline constexpr std::int32_t kExportMix = 28;
inline constexpr std::int32_t kSessionInfoText = 30;
inline constexpr std::int32_t kSampleRate = 35;
inline constexpr std::int32_t kSessionName = 42;
inline constexpr std::int32_t kSessionPath = 43;
inline constexpr std::int32_t kTransportState = 59;
inline constexpr std::int32_t kRegister = 70;
inline constexpr std::int32_t kAddMemoryLocation = 71;
inline constexpr std::int32_t kTimelineSelection = 82;
inline constexpr std::int32_t kMixSourceList = 128;
}  // namespace cmd

// The kind of a mix source, as the scripting service numbers it.
enum class MixSourceKind : std::int32_t { output = 1, bus = 2 };

PtslJson register_body();
PtslJson task_status_body(const std::string& task_id);

// A new session's rate and depth become the service's names; rates and
// depths it does not offer fall back to 48 kHz and 24 bits.
PtslJson create_session_body(const std::string& name, const std::string& location, std::uint32_t sample_rate,
                             std::uint32_t bit_depth);
PtslJson open_session_body(const std::string& session_path);
// The files go in as given, in order.
PtslJson import_body(const std::vector<std::string>& files);
PtslJson track_list_body();
PtslJson file_locations_body();
PtslJson save_as_body(const std::string& session_name, const std::string& session_location);
PtslJson export_mix_body(const std::string& file_name, MixSourceKind source_kind, const std::string& source_name,
                         std::uint32_t bit_depth, std::uint32_t sample_rate, const std::string& directory);
PtslJson session_info_text_body();
// `start_time` is the timeline selection's "in_time", "0" when it had none.
PtslJson add_memory_location_body(const std::string& name, const std::string& start_time);
PtslJson timeline_selection_body();
PtslJson mix_source_list_body(MixSourceKind kind);

}  // namespace tolvane::ptsl
