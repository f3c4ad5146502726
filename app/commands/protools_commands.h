#pragma once
// The commands that ask Pro Tools about its open session through its
// scripting service, and the Pro Tools part of the live status.

#include <string_view>

#include "app/dispatch/command_table.h"

namespace tolvane {

inline constexpr std::string_view kOpenInProToolsText =
    "Open this session in Pro Tools to see its tracks, media and plug-ins.";
inline constexpr std::string_view kNoProToolsSessionText = "Open a session in Pro Tools first.";

// protools_info, protools_session_info and protools_mix_sources; with test
// commands on, also test_protools_import (an import of the files it is
// given).
void register_protools_commands(CommandTable& table);

}  // namespace tolvane
