#pragma once
// Carrying out the producer's organize decisions in one journal batch: each
// decision on its own, a failed one rolled back alone, then the library
// rescanned so the index shows the new projects.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json_fwd.h"
#include "core/model/live_state.h"
#include "core/media/media_cache.h"
#include "core/organize/decisions.h"

namespace tolvane {

struct OrganizeOutcome {
    std::string id;
    bool ok = false;
    std::string message;
    std::optional<std::string> project_path;
};

struct OrganizeApplyResult {
    std::optional<std::string> batch_id;    // none when nothing was recorded
    std::vector<OrganizeOutcome> outcomes;  // one per decision, in order
    std::uint32_t projects_created = 0;
    std::uint32_t files_moved = 0;
    std::uint32_t files_copied = 0;
};

void to_json(Json& out, const OrganizeOutcome& outcome);
void to_json(Json& out, const OrganizeApplyResult& result);

// What the running DAWs hold, as organizing needs it: the sessions known to
// be open, and the DAWs that run with no known open session.
struct OrganizeLiveLists {
    std::vector<std::string> open_session_paths;
    std::vector<std::string> unknown_running_daws;
};
OrganizeLiveLists organize_live_lists(const LiveState& live);

// What organize_apply takes from the running application.
struct OrganizeApplyEnvironment {
    std::filesystem::path db_path;
    std::filesystem::path templates_dir;
    std::filesystem::path backups_dir;  // the journal's
    // A copy of the live status, taken under its lock.
    std::function<LiveState()> live;
    MediaCache* media_cache = nullptr;
    // The folder of the first "library" root, read on the shared connection.
    std::function<std::optional<std::filesystem::path>()> library_root;
};

// The label of the batch: "Organize {} items" with every decision counted.
std::string organize_label(std::size_t decisions);

// The whole command body on its own connection. Throws when the index cannot
// be opened, the plan or the media index cannot be built, or the batch
// cannot be committed; a failing decision only gives an outcome, and a
// failing rescan after the commit is named on the diagnostics stream.
OrganizeApplyResult organize_apply(const OrganizeApplyEnvironment& env, const std::optional<std::string>& under,
                                   const std::vector<Decision>& decisions);

}  // namespace tolvane
