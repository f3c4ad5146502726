#pragma once
// Copying a project folder into a backup target incrementally: where the
// copy lives in the target, and the walk that copies only new or changed
// files, each under a temporary name first so that the copy never holds a
// half-written file under its final name.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/model/project_meta.h"

namespace tolvane {

// The folder each target holds the copies in, one client folder per client.
inline constexpr std::string_view kBackupsFolderName = "Tolvane Backups";
// Written and removed again in the target before each backup.
inline constexpr std::string_view kWriteTestFileName = ".tolvane-write-test";
// Appended to a file's name while it is being copied.
inline constexpr std::string_view kPartialSuffix = ".tolvane-partial";

struct BackupCounts {
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;

    bool operator==(const BackupCounts&) const = default;
};

// The copy folder of the project in `target`: "Tolvane Backups", the client
// cleaned as a file name ("Untitled" without one), and the project folder's
// name ("Project" when the path has none). When that folder belongs to
// another project (its project.json names another id) or holds files of
// the user's own (no project.json, and more than the temporary files and
// folders a killed run leaves before its project.json is copied), the copy
// goes beside it to "{name} ({tag})", the tag being the first 8 ASCII
// letters and digits of the project id.
std::filesystem::path backup_copy_folder(const std::filesystem::path& target, const std::string& project_id,
                                         const std::filesystem::path& project_dir, const ProjectMeta& meta);

// Whether the walk leaves the entry out: temporary files (our own
// ".tolvane-partial" ones too), analysis and peak files, the Finder's and
// Explorer's own files ("x.tmp", "Song.asd", "Drums.wav.reapeaks",
// ".DS_Store", "Thumbs.db"; letter case ignored) and the snapshot folder
// ".tolvane/history" of the project.
bool skipped_by_backup(const std::filesystem::path& project_dir, const std::filesystem::path& entry);

// Copies every regular file of the project folder into `copy_dir` (a folder
// in `target`) whose copy is missing or differs in size or modification
// second. The project's .tolvane/project.json goes first, so that a copy
// cut short is still known as this project's and resumed by the next run;
// temporary files left in the copy by such a run are removed first. Links
// in the project are neither followed nor copied, unreadable entries are
// passed over, empty folders are not made. Nothing is written through a
// link in the copy (see copy_writes.h). Calls `every_twentieth` after
// every 20th copied file.
//
// A file that cannot be copied ("copying {source}: {reason}") does not stop
// the others; the walk then ends with that failure, or with "{n} files
// couldn't be copied" in front of the first one when there were more. A
// target that is full or read-only ends the walk at once.
BackupCounts copy_changed_files(const std::filesystem::path& project_dir, const std::filesystem::path& target,
                                const std::filesystem::path& copy_dir,
                                const std::function<void(const BackupCounts&)>& every_twentieth);

// Files copied between two progress reports.
inline constexpr std::uint64_t kBackupProgressEvery = 20;

}  // namespace tolvane
