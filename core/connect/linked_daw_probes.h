#pragma once
// The one list of the probes the application links DAWs with.

#include "core/connect/probe_pass.h"

namespace tolvane {

// Adds the probe of each directly linked DAW.
void add_linked_daw_probes(ConnectionsState& connections);

}  // namespace tolvane
