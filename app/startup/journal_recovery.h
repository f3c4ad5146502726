#pragma once
// Start-up step: interrupted journal batches are committed before anything
// else touches the index.

#include <filesystem>

#include "core/index/database.h"

namespace tolvane {

// Commits each batch that an earlier run left pending in the data folder's
// journal-backups as "{label} (interrupted)". Never fails: start-up goes on
// whatever happens (problems are reported on the error stream).
void recover_interrupted_journal_batches(Database& db, const std::filesystem::path& data_dir);

}  // namespace tolvane
