#include "app/subsystems.h"

#include "app/commands/browse_commands.h"
#include "app/commands/deliver_commands.h"
#include "app/commands/deliver_render_commands.h"
#include "app/commands/deliver_spec_commands.h"
#include "app/commands/delivery_register_commands.h"
#include "app/commands/parse_commands.h"
#include "app/commands/protools_commands.h"
#include "app/commands/scan_commands.h"
#include "app/commands/shell_commands.h"
#include "app/commands/test_commands.h"
#include "app/journal/journal_commands.h"
#include "app/live/protools_live_poll.h"
#include "app/windows/assistant_install.h"
#include "core/deliver/lame_library.h"

namespace tolvane {

namespace {

// The shell's own commands, and the assistant window with its shortcut and
// the focus watcher.
void install_shell(App& app) {
    register_shell_commands(app.commands());
    install_assistant(app);
}

}  // namespace

void install_subsystems(App& app) {
    install_shell(app);
    install_scanning(app);
    install_browse(app);
    register_parse_commands(app.commands());
    register_journal_commands(app.commands());
    register_protools_commands(app.commands());
    install_protools_live_poll(app);
    register_deliver_commands(app.commands());
    register_deliver_spec_commands(app.commands());
    register_deliver_render_commands(app.commands());
    register_delivery_register_commands(app.commands());
    app.services().add_lame_search_dir = add_lame_search_dir;
    install_test_commands_if_enabled(app.commands());
}

}  // namespace tolvane
