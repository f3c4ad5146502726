#pragma once
// Having a DAW render a project's mix (or REAPER its stems) into the
// project's bounce folder for delivery: the render's name, unique in its
// folder, the Pro Tools mix source and export, and the REAPER request.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/connect/ptsl/ptsl_client.h"
#include "core/connect/ptsl/ptsl_queries.h"
#include "core/deliver/reaper_render.h"

namespace tolvane {

inline constexpr std::string_view kStemsFolderName = "Stems";
inline constexpr std::string_view kReaperUnsavedText =
    "Save the project in REAPER first, so the render matches what's on disk.";
inline constexpr std::string_view kProToolsStemsText =
    "For stems from Pro Tools, bounce them in Pro Tools (File \u203a Bounce Mix with several sources); Tolvane picks "
    "them up from the Bounces folder.";
inline constexpr std::string_view kNoMixSourceText = "Pro Tools didn't list any outputs to bounce";
inline constexpr std::string_view kNoOpenSessionText =
    "Open one of this project's sessions in REAPER (with the Tolvane bridge) or Pro Tools, then render.";

// The session file's name without its last extension and without a version
// ("Song_v003.rpp" gives "Song"); empty when the path has no file name.
std::string session_base_name(const std::filesystem::path& session);

// Whether `candidate` is taken among a folder's lower-cased file names:
// with stems on, by a name starting "{candidate} - "; with stems off, by a
// name whose part before its last "." is the candidate. Case is ignored.
bool render_name_taken(const std::vector<std::string>& lower_names, bool stems, std::string_view candidate);

// `name` when free in `folder`, else "{name} 2", "{name} 3", ... An
// unreadable folder counts as empty.
std::string unique_render_name(const std::filesystem::path& folder, std::string_view name, bool stems);

// "{base} mix {date}".
std::string mix_render_name(std::string_view base, std::string_view date);

// The protools.mixSource setting: "bus:Name" a bus, anything else an output,
// with every leading "bus:" and then every leading "output:" taken off the
// name. None when the setting is unset.
std::optional<ptsl::MixSource> mix_source_setting(const std::optional<std::string>& setting);

// Bounces the open session's mix to "{folder}/{name}.wav" as 24-bit WAV
// through the client (whose lock the caller holds), at the session's rate
// when Pro Tools offers it as a bounce rate, else 48 kHz: the mix source is
// the setting's, else the first Pro Tools lists ("Pro Tools didn't list any
// outputs to bounce" when none). The answered file is checked: when Pro
// Tools reported success but it is not there, the error says where Pro
// Tools was asked to write it. Returns its path.
std::filesystem::path pro_tools_export_mix(ptsl::PtslClient& client, const std::optional<ptsl::MixSource>& setting,
                                           const std::filesystem::path& folder, std::string_view name,
                                           std::optional<std::uint32_t> session_rate);

}  // namespace tolvane
