#include "app/subsystems.h"

#include "app/commands/backup_commands.h"
#include "app/commands/browse_commands.h"
#include "app/commands/connection_commands.h"
#include "app/commands/convert_commands.h"
#include "app/commands/deliver_commands.h"
#include "app/commands/deliver_render_commands.h"
#include "app/commands/deliver_spec_commands.h"
#include "app/commands/delivery_register_commands.h"
#include "app/commands/inbox_commands.h"
#include "app/commands/journal_commands.h"
#include "app/commands/live_commands.h"
#include "app/commands/media_commands.h"
#include "app/commands/organize_commands.h"
#include "app/commands/parse_commands.h"
#include "app/commands/protools_commands.h"
#include "app/commands/reaper_commands.h"
#include "app/commands/scan_commands.h"
#include "app/commands/shell_commands.h"
#include "app/commands/template_commands.h"
#include "app/commands/test_commands.h"
#include "app/commands/window_commands.h"
#include "app/live/connections_monitor.h"
#include "app/live/daw_bridge_call.h"
#include "app/live/process_poll.h"
#include "app/live/protools_live_poll.h"
#include "app/scan/app_scan_host.h"
#include "app/windows/assistant_install.h"
#include "core/connect/bridge/bridge_call.h"
#include "core/deliver/reaper_render.h"

namespace tolvane {

void install_subsystems(App& app) {
    CommandTable& table = app.commands();

    // The application shell: its own commands, the assistant window with
    // its shortcut, and the focus watcher, which tells the live status when
    // the main window comes to the front.
    register_shell_commands(table);
    register_window_commands(table);
    install_assistant(app, live_focus_hooks());

    // Scanning and the project index.
    register_scan_commands(table);
    install_scan_services(app);
    register_browse_commands(table);

    // The project-file readers.
    register_parse_commands(table);

    // The undo journal and the session history.
    register_journal_commands(table);

    // The live status of the DAWs beside the application, and the REAPER
    // bridge.
    install_process_poll(app);
    register_live_commands(table);
    register_reaper_commands(table);
    // The directly linked DAWs.
    install_connections_monitor(app);
    register_connection_commands(table);

    // Library maintenance: the inbox and backups (the watcher's automatic
    // backups reach start_backup through the scan host).
    register_inbox_commands(table);
    register_backup_commands(table);

    // Library maintenance: organizing loose sessions, and the media of
    // REAPER sessions.
    register_organize_commands(table);
    register_media_commands(table);

    // The Pro Tools client and its part of the live status.
    register_protools_commands(table);
    install_protools_live_poll(app);

    // Delivery: runs, specs, the register and DAW renders.
    register_deliver_commands(table);
    register_deliver_spec_commands(table);
    register_delivery_register_commands(table);
    register_deliver_render_commands(table);
    // REAPER renders for delivery through its bridge.
    app.services().reaper_render = [&app](const std::filesystem::path& bridge_dir, const ReaperRenderArgs& args) {
        const BridgeResult result = daw_bridge_call(app.state(), bridge_dir, "render", args, kReaperRenderTimeout);
        return ReaperRenderReply{result.ok, result.message, result.files};
    };

    // New projects from templates, and the DAW template store.
    register_template_commands(table);

    // Converting projects between DAWs' formats.
    register_convert_commands(table);

    if (test_commands_enabled()) register_test_commands(table);
}

}  // namespace tolvane
