#pragma once
// The deliveries register: the deliveries of a project or of every client,
// and setting a delivery's status or taking it off the register.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_delivery_register_commands(CommandTable& table);

}  // namespace tolvane
