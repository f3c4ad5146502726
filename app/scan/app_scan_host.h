#pragma once
// Scanning and watching in the running application: the application as
// scanning and watching see it (a ScanHost), and the scan, watcher and
// roots-monitor hooks of start-up and add_root.

#include <memory>

#include "app/app.h"
#include "core/scan/scan_host.h"

namespace tolvane {

// The scan host of the running application; each scan thread and watcher
// keeps its own.
std::shared_ptr<ScanHost> scan_host_of(const AppHandle& app);

// Installs restart_watcher, scan_all_roots, spawn_root_scan and the roots
// monitor's background job.
void install_scan_services(App& app);

}  // namespace tolvane
