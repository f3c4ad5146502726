/*
 * Forwards to the journal's own recovery, giving start-up one named step to call.
 */
#include "app/startup/journal_recovery.h"

#include "core/journal/recovery.h"

namespace tolvane {

void recover_interrupted_journal_batches(Database& db, const std::filesystem::path& data_dir) {
    recover_pending_batches(db, data_dir);
}

}  // namespace tolvane
