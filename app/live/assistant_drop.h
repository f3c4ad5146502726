#pragma once
// Files dropped on the assistant: each is copied into the fitting folder of
// the project of the session the user works on and, when that session is
// open in Pro Tools or in REAPER with its bridge, put on a new track there.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "base/json_fwd.h"

namespace tolvane {

inline constexpr std::chrono::seconds kDropImportTimeout{6};

// The outcome for one dropped path.
struct DropResult {
    std::string file;
    std::optional<std::string> copied_to;
    bool on_track = false;
    std::string message;
};

// {file, copiedTo, onTrack, message}
void to_json(Json& out, const DropResult& result);

// One result per path, in order. Fails as a whole only without an active
// session, or when it is not sure which project that session is in; what
// goes wrong with one file stays in that file's message. Blocks while the
// DAW imports: run it on the blocking pool.
std::vector<DropResult> drop_on_assistant(const AppHandle& app, const std::vector<std::string>& paths);

}  // namespace tolvane
