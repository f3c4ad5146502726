#pragma once
// Gathering a REAPER session's outside media into its media folder, and
// re-pointing the FILE lines of REAPER projects after their folder moved.
// Every copy, move and rewrite is journalled, so one undo takes it back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/journal/journal.h"
#include "core/model/live_state.h"
#include "core/media/media_cache.h"

namespace tolvane {

enum class GatherMode {
    Copy,          // every gathered file is copied
    MoveUnshared,  // a movable file no other session uses is moved; the rest are copied
};

// "copy" or "moveUnshared"; anything else is an unknown variant.
GatherMode gather_mode_from_text(std::string_view text);

struct GatherResult {
    std::uint32_t copied = 0;
    std::uint32_t moved = 0;
    std::uint32_t reused = 0;  // an identical file already lay under the chosen name
    std::uint32_t rewritten_sessions = 0;
    std::uint32_t references_updated = 0;
    std::uint32_t skipped = 0;  // the new reference could not be quoted in a REAPER line

    bool operator==(const GatherResult&) const = default;
};

void to_json(Json& out, const GatherResult& result);

// Gathers every existing file of the sessions' media report that lies
// outside the project folder into the media folder, then rewrites the FILE
// lines of every session that named one. A linked session is rewritten
// where its link leads, and the link stays. Errors: "{} can't be read, so
// nothing was gathered", "{} can't be rewritten, so nothing was gathered"
// (a link that leads nowhere, a file with other hard links), the report's,
// and those of the journalled copy, move and write; what was done before an
// error stays in the journal.
GatherResult gather_reaper_media(const std::vector<std::filesystem::path>& sessions, const SessionMediaIndex& index,
                                 const std::vector<std::filesystem::path>& roots, GatherMode mode, Journal& journal);

// Where a file named `name` goes in `media_folder`: the first of "name",
// "stem (2).ext", "stem (3).ext", ... that is free and not planned already,
// or that holds a file identical to `source` (then reused).
struct GatherTarget {
    std::filesystem::path path;
    bool reused = false;
};
GatherTarget choose_gather_target(const std::filesystem::path& media_folder, const std::string& name,
                                  const std::filesystem::path& source, const std::set<std::filesystem::path>& planned);

// Whether two regular files (not links) hold the same bytes.
bool same_file_content(const std::filesystem::path& a, const std::filesystem::path& b);

// After `old_folder` moved to `new_folder`: rewrites the absolute FILE
// references into the old folder of every REAPER project up to three levels
// inside the new one, relative to the project when the media lies below it.
// Relative references stay; a linked project is rewritten where its link
// leads. Errors: the plain system error of reading a project, those of
// rewrite_target, or the journalled write's.
void rewrite_rpp_media_paths(Journal& journal, const std::filesystem::path& new_folder,
                             const std::filesystem::path& old_folder);

// The project REAPER has open among the sessions, as its bridge reports it.
struct OpenReaperProject {
    std::string path;
    bool dirty = false;
};

// The refusals of a gather decided from the live status, before anything is
// done: REAPER holds one of the sessions with unsaved changes, or REAPER runs
// without the bridge and files would move. Returns the session REAPER has
// open, if any, so it can be reopened after the rewrite.
std::optional<OpenReaperProject> check_gather_against_reaper(const LiveState& live,
                                                             const std::vector<std::filesystem::path>& sessions,
                                                             GatherMode mode);

}  // namespace tolvane
