#pragma once
// Proposals for the loose sessions of the index (those in no project): a
// folder that holds one piece of work can become a project where it is, the
// versions of one song can be filed on their own. Planning reads the index
// and the disk and changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"
#include "core/index/sessions.h"

namespace tolvane {

// Declaration order is the JSON order of the words.
enum class OrganizeAction { Adopt, Move, Extract, Copy, Leave, Ignore };

std::string_view organize_action_text(OrganizeAction action);
// The word of an action; none for any other text.
std::optional<OrganizeAction> organize_action_from_text(std::string_view text);

inline constexpr std::string_view kFolderCandidate = "folder";
inline constexpr std::string_view kLooseCandidate = "loose";

struct OrganizeCandidate {
    std::string id;    // 16 hexadecimal digits, the same in every run
    std::string kind;  // "folder" or "loose"
    std::string daw;
    std::string path;  // the folder holding the sessions
    std::string name;
    std::string client;  // empty when there is no guess
    std::vector<SessionRow> sessions;
    std::int64_t latest = 0;
    std::optional<std::string> root;
    std::optional<std::string> root_kind;
    std::vector<OrganizeAction> actions;
    OrganizeAction recommended = OrganizeAction::Leave;
    std::string note;

    bool offers(OrganizeAction action) const;
};

void to_json(Json& out, const OrganizeCandidate& candidate);

// The candidates of the loose sessions below `under` (every one when none),
// of the DAW keys in `daws` (all when empty), the newest first. Throws the
// database's Error.
std::vector<OrganizeCandidate> plan_organize(Database& db, const std::optional<std::string>& under,
                                             const std::vector<std::string>& daws);

// The stable id of a candidate's key text: SipHash-1-3 with a zero key over
// the text and one byte 0xFF, as 16 lower-case hexadecimal digits.
std::string candidate_id(std::string_view key);

// The key of a loose candidate, also its ignore key: "{folder}::{lower-cased base}".
std::string loose_candidate_key(std::string_view folder, std::string_view base_name);

// A project name from a folder or session name: its version suffix and
// trailing brackets, dashes and underscores go.
std::string guess_candidate_name(std::string_view text);

// The summary beside the candidates: sessions in a project and loose ones,
// counted over the newest sessions of the index, below the same folder
// prefix as the plan.
struct OrganizeSummary {
    std::uint32_t organized = 0;
    std::uint32_t loose = 0;
};
inline constexpr std::uint64_t kOrganizeSummaryLimit = 100'000;
OrganizeSummary organize_summary(Database& db, const std::optional<std::string>& under,
                                 const std::vector<std::string>& daws);

// The ignore keys of table `ignored`.
void ignore_candidate_key(Database& db, std::string_view key);
void unignore_candidate_key(Database& db, std::string_view key);

}  // namespace tolvane
