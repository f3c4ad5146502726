#pragma once
// The commands that tell the pages what the user works on now (the live
// context, and the selection of the main window kept in the live status)
// and act on it: the live actions, opening a session, files dropped on the
// assistant, and new sessions in a project.

#include "app/dispatch/command_table.h"
#include "core/live/action_args.h"

namespace tolvane {

// The "args" object of a live action: its members, all texts, in order.
ActionArgs action_args(const CommandArgs& args);

// live_context, set_ui_focus, live_action, open_session, drop_on_assistant
// and new_session.
void register_live_commands(CommandTable& table);

}  // namespace tolvane
