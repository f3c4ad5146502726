#include "core/backup/backup_copy.h"

#include <array>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "base/text.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/model/file_names.h"
#include "core/scan/project_marker.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

void throw_if(const std::error_code& ec) {
    if (ec) throw Error::system(ec);
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string project_tag(const std::string& project_id) {
    std::string tag;
    for (char c : project_id) {
        if (tag.size() == 8) break;
        if (is_ascii_alnum(c)) tag += c;
    }
    return tag;
}

// Whether the folder is missing, unreadable or empty: nothing of the
// user's own would be mixed with the copy.
bool free_for_copy(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return ec || it == fs::directory_iterator();
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace

fs::path backup_copy_folder(const fs::path& target, const std::string& project_id, const fs::path& project_dir,
                            const ProjectMeta& meta) {
    const fs::path client_dir = target / fs::path(kBackupsFolderName) / fs::path(sanitize_file_name(meta.client));
    const auto name = file_name_of(project_dir);
    const fs::path folder_name = name ? *name : fs::path("Project");
    const fs::path candidate = client_dir / folder_name;
    const fs::path alternate = client_dir / fs::path(fmt::format("{} ({})", folder_name.native(), project_tag(project_id)));

    std::error_code ec;
    if (fs::exists(fs::symlink_status(project_json_path(candidate), ec))) {
        std::string copied_id;
        const bool readable = [&] {
            try {
                copied_id = read_project_meta(candidate).id;
                return true;
            } catch (const Error&) {
                return false;
            }
        }();
        return !readable || copied_id == project_id ? candidate : alternate;
    }
    return free_for_copy(candidate) ? candidate : alternate;
}

bool skipped_by_backup(const fs::path& project_dir, const fs::path& entry) {
    const std::string name = ascii_lower(entry.filename().native());
    if (ends_with(name, ".tmp") || ends_with(name, ".asd") || ends_with(name, ".reapeaks")) return true;
    if (name == ".ds_store" || name == "thumbs.db") return true;
    return entry.filename() == "history" && entry.parent_path() == project_dir / fs::path(kProjectMarkerFolder);
}

BackupCounts copy_changed_files(const fs::path& project_dir, const fs::path& copy_dir,
                                const std::function<void(const BackupCounts&)>& every_twentieth) {
    BackupCounts counts;
    std::vector<fs::path> folders{project_dir};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;  // a folder the walk cannot read is passed over
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path& source = it->path();
            if (skipped_by_backup(project_dir, source)) continue;
            std::error_code status_ec;
            const fs::file_status status = it->symlink_status(status_ec);
            if (status_ec) continue;
            if (fs::is_directory(status)) {
                folders.push_back(source);
                continue;
            }
            if (!fs::is_regular_file(status)) continue;

            std::error_code read_ec;
            const std::uintmax_t size = fs::file_size(source, read_ec);
            throw_if(read_ec);
            const fs::file_time_type modified = fs::last_write_time(source, read_ec);
            throw_if(read_ec);

            const fs::path place = copy_dir / source.lexically_relative(project_dir);
            std::error_code place_ec;
            const std::uintmax_t copied_size = fs::file_size(place, place_ec);
            if (!place_ec && copied_size == size && file_modified_secs(place) == file_modified_secs(source)) continue;

            std::error_code step_ec;
            fs::create_directories(place.parent_path(), step_ec);
            throw_if(step_ec);
            const fs::path partial = place.parent_path() / fs::path(place.filename().native() + std::string(kPartialSuffix));
            with_context(fmt::format("copying {}", path_to_text(source)), [&] {
                std::error_code copy_ec;
                fs::copy_file(source, partial, fs::copy_options::overwrite_existing, copy_ec);
                throw_if(copy_ec);
            });
            fs::last_write_time(partial, modified, step_ec);
            throw_if(step_ec);
            fs::rename(partial, place, step_ec);
            throw_if(step_ec);

            ++counts.files;
            counts.bytes += size;
            if (counts.files % kBackupProgressEvery == 0) every_twentieth(counts);
        }
        // An entry the walk cannot read ends the listing of its folder only.
    }
    return counts;
}

}  // namespace tolvane
