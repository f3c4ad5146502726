#pragma once
// The delivery commands: what a project offers to deliver, running and
// stopping a delivery, and whether MP3 files can be made.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_deliver_commands(CommandTable& table);

}  // namespace tolvane
