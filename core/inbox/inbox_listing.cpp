/*
 * Collects the files waiting in the inbox folders and returns them as sorted items.
 * list_inbox_items walks each folder with a callback that drops files by kind, by age and by their
 * `inbox` row before the costlier work of reading an audio header and scoring projects. The
 * project words and the row lookup are prepared once per listing and shared by its files. The
 * sample-rate warning comes last, since it needs both the audio facts and the suggested project.
 */
#include "core/inbox/inbox_listing.h"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/inbox/file_kind.h"
#include "platform/file_times.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

bool hidden_name(const fs::path& path) {
    const std::string name = path.filename().native();
    return !name.empty() && name.front() == '.';
}

// Calls `file` for every regular file directly in `folder`, and for those
// of its direct subfolders when `depth` allows; hidden names and links are
// passed over, unreadable entries skipped.
template <typename F>
void walk_inbox_folder(const fs::path& folder, int depth, F&& file) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    // An increment that fails makes `it` the end iterator, so the loop ends and the entries
    // already passed to `file` stay listed.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        if (hidden_name(entry.path())) continue;
        std::error_code status_ec;
        // symlink_status describes a link itself rather than its target, so a link is neither
        // directory nor regular file below and the walk cannot loop through one.
        const fs::file_status status = entry.symlink_status(status_ec);
        if (status_ec) continue;
        if (fs::is_directory(status)) {
            if (depth > 1) walk_inbox_folder(entry.path(), depth - 1, file);
        } else if (fs::is_regular_file(status)) {
            file(entry);
        }
    }
}

// Whether an `inbox` row at least as new as the file's last write and
// creation says the user has dealt with it.
class DealtWith {
public:
    explicit DealtWith(Database& db) : stmt_(db.prepare("SELECT status, updated_at FROM inbox WHERE path = ?1")) {}

    bool operator()(const std::string& path, std::int64_t modified, const fs::path& file) {
        // The statement is shared by all lookups, and SQLite refuses a bind on one that was
        // stepped but not reset; the no-row return below leaves it in that state.
        stmt_.reset();
        stmt_.bind(1, path);
        if (!stmt_.step()) return false;
        const std::int64_t updated = stmt_.column_int64(1);
        stmt_.reset();
        // A file copied in can keep an old write time, so the later of the two times counts:
        // written at 100 and created at 500, it is not hidden by a row from 300.
        const std::int64_t arrived = std::max(modified, platform::file_created_secs(file).value_or(modified));
        return updated >= arrived;
    }

private:
    Statement stmt_;
};

// 44100 gives "44.1" and 48000 gives "48".
std::string khz(std::uint32_t rate) { return fmt::format("{}", static_cast<double>(rate) / 1000.0); }

}  // namespace

void to_json(Json& j, const InboxItem& item) {
    j = Json::object();
    j["path"] = item.path;
    j["name"] = item.name;
    j["size"] = item.size;
    j["modified"] = item.modified;
    j["kind"] = item.kind;
    j["audio"] = json_or_null(item.audio);
    j["suggestion"] = json_or_null(item.suggestion);
    j["warning"] = json_or_null(item.warning);
}

std::optional<std::string> sample_rate_warning(std::uint32_t file_rate, std::optional<std::uint32_t> project_rate) {
    if (!project_rate || *project_rate == file_rate) return std::nullopt;
    return fmt::format("{} kHz file; the project is {} kHz", khz(file_rate), khz(*project_rate));
}

std::vector<InboxItem> list_inbox_items(Database& db, const std::vector<fs::path>& folders,
                                        const IndexedProjects& projects, std::int64_t now) {
    // With `now` at 10,000,000 the cutoff is 6,112,000; a file written exactly then is still
    // listed.
    const std::int64_t cutoff = now - kInboxRecentSeconds;
    const SuggestionProjects candidates(projects);
    DealtWith dealt_with(db);
    std::vector<InboxItem> items;
    for (const auto& folder : folders) {
        walk_inbox_folder(folder, 2, [&](const fs::directory_entry& entry) {
            const fs::path& file = entry.path();
            const std::string_view kind = inbox_file_kind(file);
            if (kind == file_kind::kOther) return;
            const std::int64_t modified = file_modified_secs(file);
            if (modified < cutoff) return;
            InboxItem item;
            item.path = path_to_text(file);
            if (dealt_with(item.path, modified, file)) return;
            item.name = path_to_text(file.filename());
            std::error_code ec;
            const auto size = entry.file_size(ec);
            item.size = ec ? 0 : size;
            item.modified = modified;
            item.kind = std::string(kind);
            if (kind == file_kind::kAudio) item.audio = read_audio_header(file);
            item.suggestion = suggest_project(file, candidates);
            if (item.audio && item.suggestion) {
                // The suggestion carries the project's id but not its rate, so the record is
                // looked up again.
                const auto project = std::find_if(projects.begin(), projects.end(), [&](const auto& p) {
                    return p.second.id == item.suggestion->project_id;
                });
                if (project != projects.end()) {
                    item.warning = sample_rate_warning(item.audio->sample_rate, project->second.sample_rate);
                }
            }
            items.push_back(std::move(item));
        });
    }
    // A suggested file written at 100 goes before an unsuggested one written at 900; the times
    // decide within each group.
    std::stable_sort(items.begin(), items.end(), [](const InboxItem& a, const InboxItem& b) {
        if (a.suggestion.has_value() != b.suggestion.has_value()) return a.suggestion.has_value();
        return a.modified > b.modified;
    });
    return items;
}

}  // namespace tolvane
