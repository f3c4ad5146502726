#pragma once
// The organize commands: organize_candidates, organize_apply and unignore.

#include <vector>

#include "app/dispatch/command_table.h"
#include "core/organize/decisions.h"

namespace tolvane {

// The decisions argument of organize_apply: each an object with "id",
// "action", "name", "client" and an optional "templateId", or an array of
// four or five values in that order. Throws Error naming what is wrong.
std::vector<Decision> decisions_from_json(const Json& value);

void register_organize_commands(CommandTable& table);

}  // namespace tolvane
