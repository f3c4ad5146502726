#pragma once
// The commands of the undo journal and the session history: journal_list,
// undo_batch, history_list and history_restore.

#include "app/dispatch/command_table.h"

namespace tolvane {

void register_journal_commands(CommandTable& table);

}  // namespace tolvane
