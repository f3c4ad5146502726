/*
 * Creates the four linked DAWs' probes and hands their ownership to the connections state. The
 * call order is free, since add_probe places each by its rank in kLinkedDaws.
 */
#include "core/connect/linked_daw_probes.h"

#include "core/connect/ableton_probe.h"
#include "core/connect/ardour_probe.h"
#include "core/connect/audacity/audacity_probe.h"
#include "core/connect/resolve/resolve_probe.h"

namespace tolvane {

void add_linked_daw_probes(ConnectionsState& connections) {
    connections.add_probe(std::make_unique<AbletonProbe>());
    connections.add_probe(std::make_unique<ArdourProbe>());
    connections.add_probe(std::make_unique<AudacityProbe>());
    connections.add_probe(std::make_unique<ResolveProbe>());
}

}  // namespace tolvane
