/*
 * Turns the pending files left in the backups folder into history rows, then settles undos that
 * stopped half-way. For each file the row is committed first, the notes are moved next and the
 * file is deleted last, so a stop before the commit leaves it for the next start to find. An
 * exception in the first stage ends the work before the undos are looked at.
 */
#include "core/files/atomic_write.h"
#include "core/journal/recovery.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include "base/diagnostics.h"
#include "base/error.h"
#include "base/text.h"
#include "core/journal/file_ops.h"
#include "core/journal/journal_rows.h"
#include "core/journal/pending_file.h"
#include "core/journal/undo_progress.h"

namespace tolvane {

namespace fs = std::filesystem;

fs::path journal_backups_dir(const fs::path& data_dir) { return data_dir / "journal-backups"; }

void recover_pending_batches(Database& db, const fs::path& data_dir) {
    std::error_code ec;
    fs::directory_iterator it(journal_backups_dir(data_dir), ec);
    // A folder that cannot be opened ends the whole recovery here, the undos included.
    if (ec) return;
    int recovered = 0;
    try {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            const fs::path file = it->path();
            if (!is_batch_file_name(file, kPendingExtension)) continue;
            const auto text = read_journal_text(file);
            // A file that gives no text is left where it is for a later start.
            if (!text) continue;
            const auto content = read_pending_text(*text);
            // A copy killed half-way left its temporary file, never a
            // half file under the real name.
            if (content.header) remove_batch_temporaries(content.header->id, content.ops);
            if (!content.header || content.ops.empty()) {
                remove_quietly(file);
                continue;
            }
            // The batch already has its row, so only the leftover file goes; inserting again would
            // record the change twice.
            if (read_journal_entry(db, content.header->id)) {
                remove_quietly(file);
                continue;
            }
            {
                DurableWrites durable(db);  // the pending file goes below: the row must be on disk first
                insert_journal_row(db, content.header->id, content.header->label + " (interrupted)",
                                   ops_to_json(content.ops));
            }
            move_notes(db, content.ops, NoteDirection::forward);
            ++recovered;
            remove_quietly(file);
        }
    } catch (...) {
        diagnose_current_failure("could not recover interrupted changes");
        return;
    }
    if (recovered > 0) diagnose("recovered {} interrupted change(s)", recovered);
    // This stage has its own handler: if it fails, the batches recovered above stay recorded.
    try {
        const std::size_t settled = settle_interrupted_undos(db, journal_backups_dir(data_dir));
        if (settled > 0) diagnose("recorded {} interrupted undo(s); undo again to finish", settled);
    } catch (...) {
        diagnose_current_failure("could not record interrupted undos");
    }
}

}  // namespace tolvane
