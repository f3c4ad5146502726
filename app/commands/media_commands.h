#pragma once
// The media commands of a REAPER session: media_report and media_gather.

#include "app/app.h"

namespace tolvane {

void register_media_commands(App& app);

}  // namespace tolvane
