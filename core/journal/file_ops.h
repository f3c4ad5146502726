#pragma once
// The file operations of the library-changing commands. Each journalled
// operation does its work and records what it did in the command's open
// batch, so the batch can be undone; the plain helpers are shared with the
// undo.

#include <filesystem>
#include <optional>
#include <vector>
#include <string>
#include <string_view>
#include <system_error>

#include "core/journal/journal.h"

namespace tolvane {

// ---- Journalled operations ----

// Creates `folder` with its missing parents and records a Create for each
// folder that was missing, the outermost first. Error: "creating {}: …".
void journal_create_dirs(Journal& journal, const std::filesystem::path& folder);

// Records a Create for something the caller made itself. Never fails.
void journal_record_create(Journal& journal, const std::filesystem::path& path);

// Copies a file or folder tree to a target that does not exist yet and
// records a Create for the target and, for a tree, for every entry of the
// copy (each after its folder). Each Create is recorded before its bytes are
// written, and each file is written as a temporary sibling that takes its
// name only once whole, so a kill leaves nothing half-copied under a real
// name and nothing the journal does not know. A copy that fails takes back
// what it recorded. Errors: "{} already exists", or those of making folders
// and copying.
void journal_copy(Journal& journal, const std::filesystem::path& source, const std::filesystem::path& target);

// Moves a file or folder to a target that does not exist yet. Errors:
// "{} already exists", those of making folders and moving, or (a move across
// volumes whose original could not go to the trash, recorded like a copy:
// the target and every entry of it, so an undo takes back exactly the copy)
// "{} was copied to {}, but the original couldn't be moved to the Trash ({}). Both are kept."
void journal_move(Journal& journal, const std::filesystem::path& source, const std::filesystem::path& target);

// Keeps a copy of the file's old content in the backups folder, records a
// Replace and replaces the content atomically; the file's modification time
// becomes one second after its old one. Errors: the backups folder's,
// "backing up {}: …", "writing {}: …".
void journal_write_file(Journal& journal, const std::filesystem::path& file, std::string_view content);

// The name of a backup copy: "<batch id>-<ops before it>-<file name>".
std::string backup_file_name(std::string_view batch_id, std::size_t ops_before, const std::filesystem::path& file);

// Refuses a path whose name does not survive the trip to text and back
// (ill-formed UTF-8 on Linux): the journal could not find it again to undo.
void require_text_path(const std::filesystem::path& path);

// ---- Plain helpers ----

struct MoveOutcome {
    // False when the move crossed volumes, the copy is complete at the target
    // and the source could not be put in the trash: both are kept.
    bool moved = true;
    std::string trash_error;
};

// Renames `source` to `target` (never replacing anything there); across
// volumes copies and then puts the source in the trash. Throws Error:
// "moving {} to {}: …", or the copy's error.
MoveOutcome move_path(const std::filesystem::path& source, const std::filesystem::path& target);
// The rest of move_path once its rename failed with `rename_error`.
MoveOutcome move_after_failed_rename(const std::filesystem::path& source, const std::filesystem::path& target,
                                     std::error_code rename_error);

// Puts a file, link or non-empty folder in the trash; removes an empty folder
// directly; succeeds at once when nothing is there. Error:
// "could not move {} to the Trash: {}" or the system's error.
void move_to_trash(const std::filesystem::path& path);
// The same, answering the trash's own text when it refuses (none when the
// path went or was not there); other failures are thrown.
std::optional<std::string> trash_refusal(const std::filesystem::path& path);

// The tag of the temporary files a batch writes: known from its id, so the
// recovery of a killed batch finds and removes them.
std::string journal_temporary_tag(std::string_view batch_id);

// Removes what a batch killed mid-write can have left beside the files its
// Create ops name. Never fails.
void remove_batch_temporaries(std::string_view batch_id, const std::vector<Op>& ops);

// Copies a file or folder tree; on failure removes what it made at the target.
void copy_path(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace tolvane
