#pragma once
// Which project an incoming file belongs to: every project of the index is
// scored against the file's name (its name, initials or season, its client,
// one of its units), and the single best one at or above the minimum score
// is suggested with the subfolder the file should go to.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json_fwd.h"
#include "core/model/project_meta.h"

namespace tolvane {

// A score below this is never suggested.
inline constexpr std::uint32_t kMinimumSuggestionScore = 3;

struct InboxSuggestion {
    std::string project_id;
    std::string project_name;
    std::string client;
    std::string subfolder;            // relative to the project folder, parts joined by "/"
    std::optional<std::string> unit;  // the folder of the matched unit
    std::uint32_t score = 0;
    std::string reason;  // the reasons found, joined by ", "

    bool operator==(const InboxSuggestion&) const = default;
};

// {"projectId","projectName","client","subfolder","unit","score","reason"}
void to_json(Json& j, const InboxSuggestion& suggestion);

// (project folder, record) as the index lists them.
using IndexedProjects = std::vector<std::pair<std::string, ProjectMeta>>;

// The projects as the scoring compares them: the words of each name, client
// and unit worked out once, so a listing of many files does it once per
// project rather than once per file and project. Archived projects are left
// out here, and do not count when deciding whether a client is unique.
class SuggestionProjects {
public:
    explicit SuggestionProjects(const IndexedProjects& projects);

    struct UnitWords {
        std::string number;
        std::string name;
        std::string folder;
        std::vector<std::string> words;             // significant words of the name
        std::optional<std::uint64_t> number_value;  // the number's ASCII digits read as one number
        std::string number_word;                    // the number lower-cased, when it can equal a file word
        bool has_specific_word = false;             // a word that is not a generic unit word
    };
    struct Candidate {
        std::filesystem::path folder;
        std::string id;
        std::string name;
        std::string client;
        std::vector<std::string> name_words;
        std::optional<std::string> initials;  // only when three bytes or longer
        std::optional<std::uint32_t> season;
        std::vector<std::string> client_words;
        bool client_unique = false;
        std::string unit_label;  // lower-cased
        std::vector<UnitWords> units;
    };

    const std::vector<Candidate>& candidates() const { return candidates_; }

private:
    std::vector<Candidate> candidates_;
};

// The suggestion for `file`, or none: no words in its name, no project
// reaching the minimum score, or two projects sharing the top score. Reads
// the disk only to choose the winner's subfolder.
std::optional<InboxSuggestion> suggest_project(const std::filesystem::path& file, const SuggestionProjects& projects);

// The same for a one-off question.
std::optional<InboxSuggestion> suggest_project(const std::filesystem::path& file, const IndexedProjects& projects);

}  // namespace tolvane
