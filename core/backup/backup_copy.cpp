/*
 * Keeps a copy of a project in a backup target up to date. One function picks the copy's folder
 * from the client, the project's folder name and the id found in a copy already there; another
 * opens that folder and walks the project, copying files whose size or modification time differ.
 * The walk copies project.json first, which is how a later run recognises the copy as this
 * project's. One file's failure is noted and the walk goes on, unless the cause would stop every
 * later file too.
 */
#include "core/backup/backup_copy.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/backup/copy_writes.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/model/file_names.h"
#include "core/scan/project_marker.h"
#include "platform/folder_listing.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The first eight ASCII letters and digits of the id, used to tell apart two projects with the
// same folder name: "3f2a-91bc-77" gives "3f2a91bc". An id with fewer gives a shorter tag.
std::string project_tag(const std::string& project_id) {
    std::string tag;
    for (char c : project_id) {
        if (tag.size() == 8) break;
        if (is_ascii_alnum(c)) tag += c;
    }
    return tag;
}

// Whether the folder holds nothing but what a run killed before it copied
// project.json leaves: temporary files of ours, and the ".tolvane" folder
// holding nothing else.
bool holds_only_leftovers(const fs::path& folder) {
    auto only_partials = [](const fs::path& at, bool marker_folder_allowed) {
        std::vector<platform::FolderEntry> entries;
        if (platform::list_folder_entries(at, entries)) return false;
        for (const auto& entry : entries) {
            const bool partial = entry.type == platform::EntryType::File && is_partial_name(entry.name);
            const bool marker_folder = marker_folder_allowed && entry.type == platform::EntryType::Folder &&
                                       entry.name == kProjectMarkerFolder;
            if (!partial && !marker_folder) return false;
        }
        return true;
    };
    const fs::path marker_folder = folder / fs::path(kProjectMarkerFolder);
    std::error_code ec;
    // A missing marker folder is fine. One that exists may hold only partial files: the second
    // call passes false, so a further marker folder inside it counts as foreign.
    return only_partials(folder, true) &&
           (!fs::exists(fs::symlink_status(marker_folder, ec)) || only_partials(marker_folder, false));
}

// Whether nothing of the user's own would be mixed with the copy: the
// folder is missing, unreadable, empty, or holds only a killed run's leftovers.
bool free_for_copy(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return ec || it == fs::directory_iterator() || holds_only_leftovers(folder);
}

// Failures that concern the whole target: every later file would fail the same way.
bool fails_the_whole_target(const Error& failure) {
    // The cause is recognised by its message: the last text in the chain is compared with what the
    // system gives for a full or read-only disk. Both texts are built once.
    static const std::string full = Error::system(std::make_error_code(std::errc::no_space_on_device)).message();
    static const std::string read_only =
        Error::system(std::make_error_code(std::errc::read_only_file_system)).message();
    const std::string& cause = failure.chain().back();
    return cause == full || cause == read_only;
}

// The incremental copy of one project into its open copy folder.
class CopyWalk {
public:
    CopyWalk(const fs::path& project_dir, const fs::path& copy_dir, const platform::NoFollowFolder& copy,
             const std::function<void(const BackupCounts&)>& every_twentieth)
        : project_dir_(project_dir), copy_dir_(copy_dir), copy_(copy), every_twentieth_(every_twentieth) {}

    BackupCounts run() {
        // First, so that a copy cut short already says whose it is.
        const fs::path marker = project_json_path(project_dir_);
        std::error_code ec;
        // symlink_status does not follow links, so a project.json that is a link is not copied.
        if (fs::is_regular_file(fs::symlink_status(marker, ec))) {
            Folder marker_folder{marker.parent_path(), false, std::nullopt};
            copy_if_changed(marker_folder, marker);
        }
        walk();
        // Reported only after the walk, so the other files are copied by then. A single failure is
        // thrown as it is; several become one error with their number, around the first. The
        // counts are returned only when nothing failed.
        if (failures_ == 1) throw *first_failure_;
        if (failures_ > 1) throw Error(fmt::format("{} files couldn't be copied", failures_), *first_failure_);
        return counts_;
    }

private:
    // A folder of the project, with its place in the copy once looked up.
    struct Folder {
        fs::path source;
        // Tells "not looked up yet" from "looked up and missing", as `copy` is empty in both
        // cases.
        bool looked_up = false;
        std::optional<platform::NoFollowFolder> copy;
    };

    void walk() {
        // A stack of folders still to visit takes the place of recursion, so deep trees don't use
        // up the call stack.
        std::vector<fs::path> folders{project_dir_};
        while (!folders.empty()) {
            Folder folder{std::move(folders.back()), false, std::nullopt};
            folders.pop_back();
            std::error_code ec;
            fs::directory_iterator it(folder.source, ec);
            if (ec) continue;  // a folder the walk cannot read is passed over
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                const fs::path& source = it->path();
                // Tested before the type, so a skipped folder is never entered and its whole
                // content stays out of the copy.
                if (skipped_by_backup(project_dir_, source)) continue;
                std::error_code status_ec;
                // A link is neither a folder nor a regular file here, so it is passed over; the
                // walk can't leave the project or go round in a circle through one.
                const fs::file_status status = it->symlink_status(status_ec);
                if (status_ec) continue;
                if (fs::is_directory(status)) {
                    folders.push_back(source);
                    continue;
                }
                if (fs::is_regular_file(status)) copy_if_changed(folder, source);
            }
            // An entry the walk cannot read ends the listing of its folder only.
        }
    }

    // The copy folder that `folder` goes to, made when `make`; the copy
    // folder itself for the project's own.
    const platform::NoFollowFolder* copy_folder_of(Folder& folder, bool make) {
        const fs::path relative = folder.source.lexically_relative(project_dir_);
        // The project's own folder is relative to itself as ".", and its copy is already open.
        if (relative == ".") return &copy_;
        // A missing folder is looked up once for all files of `folder`; only a call with `make`
        // tries again. Once opened it is kept, and the pointer returned is good only while
        // `folder` lives.
        if (!folder.copy && (!folder.looked_up || make)) {
            folder.copy = open_copy_subfolder(copy_, copy_dir_, relative, make);
            folder.looked_up = true;
        }
        return folder.copy ? &*folder.copy : nullptr;
    }

    void copy_if_changed(Folder& folder, const fs::path& source) {
        try {
            with_context(fmt::format("copying {}", path_to_text(source)), [&] {
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(source, ec);
                if (ec) throw Error::system(ec);
                const fs::file_time_type modified = fs::last_write_time(source, ec);
                if (ec) throw Error::system(ec);

                const std::string name = source.filename().native();
                // First asked for without making it: a copy folder is made only when a file has to
                // go into it, so a project folder with no files to copy doesn't cause one.
                const platform::NoFollowFolder* place = copy_folder_of(folder, false);
                if (place) {
                    const auto copied = place->facts(name);
                    // Unchanged means a regular file of the same size and the same time in whole
                    // seconds; the content is not read. A negative time in the copy counts as 0.
                    if (copied && copied->type == platform::EntryType::File && copied->size == size &&
                        std::max<std::int64_t>(copied->modified_secs, 0) == file_modified_secs(source)) {
                        return;
                    }
                } else {
                    place = copy_folder_of(folder, true);
                }
                copy_into_open_folder(*place, name, source, modified);

                // Reached only after a copy that succeeded, so unchanged files are in neither the
                // counts nor the progress calls.
                ++counts_.files;
                counts_.bytes += size;
                if (counts_.files % kBackupProgressEvery == 0) every_twentieth_(counts_);
            });
        } catch (...) {
            const Error failure = current_error();
            // Leaves the walk at once, so a full disk gives one error instead of one for each file
            // left.
            if (fails_the_whole_target(failure)) throw failure;
            diagnose("backup: {}", failure.text());
            // Only the first failure is kept for the final error; the others are seen in the
            // diagnostics alone.
            if (++failures_ == 1) first_failure_ = failure;
        }
    }

    // These are references to the caller's objects, which must stay alive until run() returns.
    const fs::path& project_dir_;
    const fs::path& copy_dir_;
    const platform::NoFollowFolder& copy_;
    const std::function<void(const BackupCounts&)>& every_twentieth_;
    BackupCounts counts_;
    std::size_t failures_ = 0;
    std::optional<Error> first_failure_;
};

}  // namespace

fs::path backup_copy_folder(const fs::path& target, const std::string& project_id, const fs::path& project_dir,
                            const ProjectMeta& meta) {
    const fs::path client_dir = target / fs::path(kBackupsFolderName) / fs::path(sanitize_file_name(meta.client));
    const auto name = file_name_of(project_dir);
    const fs::path folder_name = name ? *name : fs::path("Project");
    const fs::path candidate = client_dir / folder_name;
    // For the folder "Song" and the tag "3f2a91bc" this is "Song (3f2a91bc)", beside the
    // candidate.
    const fs::path alternate =
        client_dir / fs::path(fmt::format("{} ({})", folder_name.native(), project_tag(project_id)));

    std::error_code ec;
    // A project.json in the candidate settles the choice by itself; what else the folder holds is
    // not looked at.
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
        // Only an id that was read and differs sends the copy to the alternate. A project.json
        // that can't be read leaves the candidate in use.
        return !readable || copied_id == project_id ? candidate : alternate;
    }
    // With no project.json there is no id to go by, so the candidate is taken only if the copy
    // would not mix with other files.
    return free_for_copy(candidate) ? candidate : alternate;
}

bool skipped_by_backup(const fs::path& project_dir, const fs::path& entry) {
    // Lower-cased so that the endings match in any case: "SET.ASD" is skipped like "set.asd".
    const std::string name = ascii_lower(entry.filename().native());
    if (name.ends_with(".tmp") || name.ends_with(".asd") || name.ends_with(".reapeaks")) return true;
    // Our own, left by a killed run or brought back from a copy.
    if (name.ends_with(kPartialSuffix)) return true;
    if (name == ".ds_store" || name == "thumbs.db") return true;
    // Only the history folder directly inside the project's marker folder is left out; one of the
    // same name elsewhere is copied.
    return entry.filename() == "history" && entry.parent_path() == project_dir / fs::path(kProjectMarkerFolder);
}

BackupCounts copy_changed_files(const fs::path& project_dir, const fs::path& target, const fs::path& copy_dir,
                                const std::function<void(const BackupCounts&)>& every_twentieth) {
    const platform::NoFollowFolder copy = open_copy_folder(target, copy_dir);
    remove_stale_partials(copy);
    // The walk holds `copy` by reference, so it has to be a local that outlives run().
    return CopyWalk(project_dir, copy_dir, copy, every_twentieth).run();
}

}  // namespace tolvane
