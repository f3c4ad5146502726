#include "app/commands/live_commands.h"

#include "app/app.h"
#include "app/live/live_changes.h"
#include "core/live/live_context.h"

namespace tolvane {

namespace {

// The active session with its project, unit, capabilities and notes, and
// the raw live status beside it.
Json live_context_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    const LiveState live = state.live.with([](LiveState& current) { return current; });
    return with_pooled_connection(state, [&](Database& db) { return Json(build_live_context(live, db)); });
}

// What the main window's project page shows; both null when it closes.
Json set_ui_focus_command(const AppHandle& app, const CommandArgs& args) {
    std::optional<std::string> project_id = args.optional_text("projectId");
    std::optional<std::string> session_path = args.optional_text("sessionPath");
    std::optional<UiFocus> focus;
    if (project_id || session_path) focus = UiFocus{std::move(project_id), std::move(session_path)};
    change_live_state(*app, [&](LiveState& live) { live.ui_focus = focus; });
    return nullptr;
}

}  // namespace

void register_live_commands(CommandTable& table) {
    table.add("live_context", live_context_command);
    table.add("set_ui_focus", set_ui_focus_command);
}

}  // namespace tolvane
