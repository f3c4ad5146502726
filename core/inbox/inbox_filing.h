#pragma once
// Filing incoming files into projects, moved or copied, as one undoable
// journal batch; and ignoring files, so the listing no longer shows them.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_fwd.h"
#include "core/index/database.h"

namespace tolvane {

enum class FilingMode { Move, Copy };

// "move" or "copy"; none for anything else.
std::optional<FilingMode> filing_mode_from_text(std::string_view text);

// One file to file: the incoming file, its project, and the folder inside
// the project, parts separated by "/".
struct FileRequest {
    std::string path;
    std::string project_id;
    std::string subfolder;
};

struct FilingResult {
    std::optional<std::string> batch_id;  // none when nothing was recorded
    std::vector<std::string> filed;       // the new paths, in request order
    std::vector<std::string> errors;      // "{file name}: {failure}", one per failed request
};

// {"batchId","filed","errors"}
void to_json(Json& j, const FilingResult& result);

// Files each request in order under the batch "File {n} from the inbox"
// (backups of the batch in `journal_backups`). A request fails alone, as a
// line in `errors`, when its project is unknown ("Project not found"), its
// subfolder is absolute, rooted, drive-prefixed or holds "..", or would lie
// outside the project, its path has no file name ("No file name"), or the
// path is not a regular file inside one of `inbox_folders`. The file goes
// to the first free name of "name.ext", "name (2).ext", ...; the source is
// recorded in the `inbox` table as filed. A batch that cannot be committed
// fails the whole call.
FilingResult file_from_inbox(Database& db, const std::filesystem::path& journal_backups,
                             const std::vector<std::filesystem::path>& inbox_folders,
                             const std::vector<FileRequest>& requests, FilingMode mode);

// Records each path as ignored, in order; the first failure stops and is
// thrown, the rows written before it stay.
void ignore_inbox_items(Database& db, const std::vector<std::string>& paths);

}  // namespace tolvane
