/*
 * Files the trimmed note and then reindexes the path, both inside one hold of the shared
 * connection but each under its own guard, so a note that fails doesn't keep the file out of the
 * index.
 */
#include "app/live/new_version_record.h"

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "core/browse/notes.h"
#include "core/scan/reindex.h"

namespace tolvane {

void record_new_version(AppState& state, const std::string& path, std::string_view note,
                        const std::optional<std::string>& tag) {
    const std::string body(trim_unicode(note));
    state.db.with([&](Database& db) {
        // A note of spaces alone trims to nothing and is filed only when a tag comes with it.
        if (!body.empty() || tag) {
            ignore_failure("filing the note on the new version (the version stands without it)",
                           [&] { insert_note(db, path, body, tag); });
        }
        report_failure("indexing the new version " + path, [&] { reindex_path(db, path, unix_seconds()); });
    });
}

}  // namespace tolvane
