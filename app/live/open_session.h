#pragma once
// Opening an indexed session in its DAW: a Pro Tools session in the running
// Pro Tools, a REAPER project through REAPER's bridge, anything else (and
// whatever those refuse) with the desktop's program for it. Only files and
// bundles the DAW catalogue knows as sessions are opened, so a path shown in
// a page can never start a program of its own.

#include <chrono>
#include <string>

#include "app/app.h"

namespace tolvane {

inline constexpr std::chrono::seconds kOpenInReaperTimeout{4};

// "Opened in Pro Tools", "Opened in REAPER" or "Opening…". Fails with
// "That session no longer exists on disk", the refusal of a file that is no
// session, or the desktop's text when its program cannot be started.
// Blocks while a DAW opens the session: run it on the blocking pool.
std::string open_session(const AppHandle& app, const std::string& path);

}  // namespace tolvane
