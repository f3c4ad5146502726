#pragma once
// The delivery spec commands: the list of specs, and saving and deleting
// the user's own in deliver-specs.json.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_deliver_spec_commands(CommandTable& table);

}  // namespace tolvane
