/*
 * Loads the roots through the host's shared connection, turning a failed read into an empty list.
 */
#include "core/scan/scan_host.h"

#include "base/diagnostics.h"

namespace tolvane {

std::vector<Root> roots_or_none(ScanHost& host) {
    std::vector<Root> roots;
    if (!ignore_failure("reading the roots (none then)",
                        [&] { host.with_shared_db([&](Database& db) { roots = load_roots(db); }); })) {
        // Drops anything a failed read left behind.
        roots.clear();
    }
    return roots;
}

}  // namespace tolvane
