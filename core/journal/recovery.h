#pragma once
// Start-up recovery of journal batches whose command never reached its
// commit: each is committed to the history as "{label} (interrupted)".

#include <filesystem>

#include "core/index/database.h"

namespace tolvane {

// The folder of pending files and backup copies inside the data folder.
std::filesystem::path journal_backups_dir(const std::filesystem::path& data_dir);

// Commits every pending batch left in `data_dir`/journal-backups (removing
// the temporary files a killed copy left), then writes what each undo
// stopped half-way did into its batch's row, reporting on standard error.
// Never fails: the start-up goes on whatever happens.
void recover_pending_batches(Database& db, const std::filesystem::path& data_dir);

}  // namespace tolvane
