#pragma once
// The media commands of a REAPER session: media_report and media_gather.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_media_commands(CommandTable& table);

}  // namespace tolvane
