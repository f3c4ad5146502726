#pragma once
// Scanning and watching in the running application: the scan, watcher and
// roots-monitor hooks of start-up and add_root, and the commands rescan,
// remove_root, discover, cancel_scan, scan_locations and project_folders.

#include "app/app.h"

namespace tolvane {

void install_scanning(App& app);

}  // namespace tolvane
