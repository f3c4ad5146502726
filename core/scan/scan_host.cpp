#include "core/scan/scan_host.h"

namespace tolvane {

std::vector<Root> roots_or_none(ScanHost& host) {
    std::vector<Root> roots;
    try {
        host.with_shared_db([&](Database& db) { roots = load_roots(db); });
    } catch (...) {
        roots.clear();
    }
    return roots;
}

}  // namespace tolvane
