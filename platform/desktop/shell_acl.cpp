#include "platform/desktop/shell_acl.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "platform/shell.h"

namespace tolvane::platform {

namespace {

// The one capability of the program: the default set of each core module,
// the four window changes the pages need, the dialog service's default set
// and its open dialog once more.
constexpr std::array kGrants{
    // application
    ShellGrant{"plugin:app|version"},
    ShellGrant{"plugin:app|name"},
    ShellGrant{"plugin:app|identifier"},
    ShellGrant{"plugin:app|bundle_type"},
    ShellGrant{"plugin:app|shell_version"},
    ShellGrant{"plugin:app|supports_multiple_windows"},
    ShellGrant{"plugin:app|register_listener"},
    ShellGrant{"plugin:app|remove_listener"},
    // events
    ShellGrant{"plugin:event|listen"},
    ShellGrant{"plugin:event|unlisten"},
    ShellGrant{"plugin:event|emit"},
    ShellGrant{"plugin:event|emit_to"},
    // images
    ShellGrant{"plugin:image|new"},
    ShellGrant{"plugin:image|from_bytes"},
    ShellGrant{"plugin:image|from_path"},
    ShellGrant{"plugin:image|rgba"},
    ShellGrant{"plugin:image|size"},
    // menus
    ShellGrant{"plugin:menu|new"},
    ShellGrant{"plugin:menu|append"},
    ShellGrant{"plugin:menu|prepend"},
    ShellGrant{"plugin:menu|insert"},
    ShellGrant{"plugin:menu|remove"},
    ShellGrant{"plugin:menu|remove_at"},
    ShellGrant{"plugin:menu|items"},
    ShellGrant{"plugin:menu|get"},
    ShellGrant{"plugin:menu|popup"},
    ShellGrant{"plugin:menu|create_default"},
    ShellGrant{"plugin:menu|set_as_app_menu"},
    ShellGrant{"plugin:menu|set_as_window_menu"},
    ShellGrant{"plugin:menu|set_as_help_menu"},
    ShellGrant{"plugin:menu|set_as_windows_menu"},
    ShellGrant{"plugin:menu|text"},
    ShellGrant{"plugin:menu|set_text"},
    ShellGrant{"plugin:menu|is_enabled"},
    ShellGrant{"plugin:menu|set_enabled"},
    ShellGrant{"plugin:menu|set_accelerator"},
    ShellGrant{"plugin:menu|is_checked"},
    ShellGrant{"plugin:menu|set_checked"},
    ShellGrant{"plugin:menu|set_icon"},
    // paths
    ShellGrant{"plugin:path|resolve_directory"},
    ShellGrant{"plugin:path|resolve"},
    ShellGrant{"plugin:path|normalize"},
    ShellGrant{"plugin:path|join"},
    ShellGrant{"plugin:path|dirname"},
    ShellGrant{"plugin:path|extname"},
    ShellGrant{"plugin:path|basename"},
    ShellGrant{"plugin:path|is_absolute"},
    // resources
    ShellGrant{"plugin:resources|close"},
    // tray
    ShellGrant{"plugin:tray|new"},
    ShellGrant{"plugin:tray|get_by_id"},
    ShellGrant{"plugin:tray|remove_by_id"},
    ShellGrant{"plugin:tray|set_icon"},
    ShellGrant{"plugin:tray|set_menu"},
    ShellGrant{"plugin:tray|set_tooltip"},
    ShellGrant{"plugin:tray|set_title"},
    ShellGrant{"plugin:tray|set_visible"},
    ShellGrant{"plugin:tray|set_temp_dir_path"},
    ShellGrant{"plugin:tray|set_icon_as_template"},
    ShellGrant{"plugin:tray|set_show_menu_on_left_click"},
    ShellGrant{"plugin:tray|set_icon_with_as_template"},
    // web views
    ShellGrant{"plugin:webview|get_all_webviews"},
    ShellGrant{"plugin:webview|webview_position"},
    ShellGrant{"plugin:webview|webview_size"},
    ShellGrant{"plugin:webview|internal_toggle_devtools"},
    // windows: queries
    ShellGrant{"plugin:window|get_all_windows"},
    ShellGrant{"plugin:window|scale_factor"},
    ShellGrant{"plugin:window|inner_position"},
    ShellGrant{"plugin:window|outer_position"},
    ShellGrant{"plugin:window|inner_size"},
    ShellGrant{"plugin:window|outer_size"},
    ShellGrant{"plugin:window|is_fullscreen"},
    ShellGrant{"plugin:window|is_minimized"},
    ShellGrant{"plugin:window|is_maximized"},
    ShellGrant{"plugin:window|is_focused"},
    ShellGrant{"plugin:window|is_decorated"},
    ShellGrant{"plugin:window|is_resizable"},
    ShellGrant{"plugin:window|is_maximizable"},
    ShellGrant{"plugin:window|is_minimizable"},
    ShellGrant{"plugin:window|is_closable"},
    ShellGrant{"plugin:window|is_visible"},
    ShellGrant{"plugin:window|is_enabled"},
    ShellGrant{"plugin:window|is_always_on_top"},
    ShellGrant{"plugin:window|is_visible_on_all_workspaces"},
    ShellGrant{"plugin:window|title"},
    ShellGrant{"plugin:window|theme"},
    ShellGrant{"plugin:window|current_monitor"},
    ShellGrant{"plugin:window|primary_monitor"},
    ShellGrant{"plugin:window|monitor_from_point"},
    ShellGrant{"plugin:window|available_monitors"},
    ShellGrant{"plugin:window|cursor_position"},
    ShellGrant{"plugin:window|is_content_protected"},
    // windows: the maximise toggle of drag regions, and four changes
    ShellGrant{"plugin:window|internal_toggle_maximize"},
    ShellGrant{"plugin:window|show"},
    ShellGrant{"plugin:window|hide"},
    ShellGrant{"plugin:window|set_focus"},
    ShellGrant{"plugin:window|start_dragging"},
    // dialog: the default set, then the open dialog once more
    ShellGrant{"plugin:dialog|message"},
    ShellGrant{"plugin:dialog|open"},
    ShellGrant{"plugin:dialog|save"},
    ShellGrant{"plugin:dialog|open"},
};

// Every grant is for local pages in these two windows; the patterns hold no
// wildcard, so each matches exactly its label.
constexpr std::array<std::string_view, 2> kGrantWindows{kAssistantWindow, kMainWindow};

std::string refusal_text(std::string_view name) { return fmt::format("Command {} not allowed by ACL", name); }

bool granted(std::string_view name, const CallOrigin& origin) {
    if (!origin.own_page) return false;  // no grant is for remote pages
    if (std::find(kGrantWindows.begin(), kGrantWindows.end(), origin.window) == kGrantWindows.end()) return false;
    return std::any_of(kGrants.begin(), kGrants.end(), [&](const ShellGrant& g) { return g.command == name; });
}

}  // namespace

std::span<const ShellGrant> shell_grants() { return kGrants; }

CallDecision check_call(std::string_view name, const CallOrigin& origin) {
    if (name.starts_with(kBuiltinPrefix)) {
        CallDecision decision{CallRoute::builtin, std::nullopt};
        if (!granted(name, origin)) decision.refusal = refusal_text(name);
        return decision;
    }
    // The program declares no permissions of its own: its commands pass from
    // our pages and are looked up in the (empty) table from any other.
    CallDecision decision{CallRoute::program, std::nullopt};
    if (!origin.own_page) decision.refusal = refusal_text(name);
    return decision;
}

}  // namespace tolvane::platform
