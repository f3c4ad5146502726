#pragma once
// Carrying out one organize decision for one candidate. Every file change
// goes through the command's open journal batch; on failure nothing is
// cleaned up here: the ops recorded so far stay for the caller to undo.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/index/database.h"
#include "core/journal/journal.h"
#include "core/media/media_cache.h"
#include "core/organize/candidates.h"
#include "core/parse/rpp_file_lines.h"
#include "core/templates/project_templates.h"

namespace tolvane {

struct Decision {
    std::string id;  // the candidate's
    OrganizeAction action = OrganizeAction::Leave;
    std::string name;                        // empty: the candidate's name
    std::string client;                      // empty: "Unsorted"
    std::optional<std::string> template_id;  // none: "music-single"
};

// What every decision of one organize_apply may need to know.
struct OrganizeContext {
    std::vector<std::string> open_session_paths;    // sessions the running DAWs have open
    std::vector<std::string> unknown_running_daws;  // DAW keys running with no known open session
    SessionMediaIndex media_index;
    std::optional<std::filesystem::path> library_root;
    // Roots whose folder is not there now (an unplugged drive): nothing is
    // written below them.
    std::vector<std::filesystem::path> offline_roots;
    Database* index = nullptr;  // the command's own connection
    std::vector<Template> templates;
};

struct AppliedDecision {
    std::string message;
    std::optional<std::filesystem::path> project_path;  // none for leave and ignore
};

inline constexpr std::string_view kUnsortedClient = "Unsorted";
inline constexpr std::string_view kDefaultOrganizeTemplate = "music-single";

// Carries out the decision. Throws Error for a refusal (before anything is
// touched: also when the candidate or the library lies on a root that is
// offline) or a failure (what was done stays recorded in `journal`).
AppliedDecision apply_decision(const OrganizeContext& context, Journal& journal, const OrganizeCandidate& candidate,
                               const Decision& decision);

// The roots that are offline now, by the scan's rule.
std::vector<std::filesystem::path> offline_roots(Database& db);

// Refuses to move `folder` when it holds another project, sessions of the
// index that are not the candidate's, or media a session elsewhere uses.
void move_blockers(const OrganizeContext& context, const std::vector<SessionRow>& sessions,
                   const std::filesystem::path& folder);

// Makes the relative FILE references of a REAPER project absolute against
// `base_folder`, for a project leaving the folder its media is relative to.
RewrittenRpp absolutize_rpp_file_lines(std::string_view text, const std::filesystem::path& base_folder);

}  // namespace tolvane
