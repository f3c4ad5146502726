#pragma once
// A new session for a project, or for one of its units, in the DAW the user
// picks: made by the application where it can write the DAW's files (a
// copy of a DAW template, a generated REAPER project, a DAWproject file),
// else asked of the running DAW (Pro Tools, Resolve, Audacity), else
// answered with what the user can do.

#include <optional>
#include <string>

#include "app/app.h"
#include "base/json_fwd.h"

namespace tolvane {

struct NewSessionRequest {
    std::string project_id;
    std::optional<std::string> unit_folder;
    std::string daw;
    std::optional<std::string> template_path;  // empty counts as none
    bool open = false;
};

struct NewSessionResult {
    std::optional<std::string> path;  // none when nothing was made
    std::string how;
    std::string message;
    std::string folder;
    bool opened = false;
};

// {path, how, message, folder, opened}
void to_json(Json& out, const NewSessionResult& result);

// Blocks while the DAW makes the session: run it on the blocking pool.
NewSessionResult new_session(const AppHandle& app, const NewSessionRequest& request);

}  // namespace tolvane
