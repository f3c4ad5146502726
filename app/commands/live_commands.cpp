#include "app/commands/live_commands.h"

#include "app/app.h"
#include "app/live/assistant_drop.h"
#include "app/live/current_live_context.h"
#include "app/live/live_actions.h"
#include "app/live/live_changes.h"
#include "app/live/new_session.h"
#include "app/live/open_session.h"

namespace tolvane {

namespace {

// The active session with its project, unit, capabilities and notes, and
// the raw live status beside it.
Json live_context_command(const AppHandle& app, const CommandArgs&) { return Json(current_live_context(app->state())); }

// What the main window's project page shows; both null when it closes.
Json set_ui_focus_command(const AppHandle& app, const CommandArgs& args) {
    std::optional<std::string> project_id = args.optional_text("projectId");
    std::optional<std::string> session_path = args.optional_path("sessionPath");
    std::optional<UiFocus> focus;
    if (project_id || session_path) focus = UiFocus{std::move(project_id), std::move(session_path)};
    change_live_state(*app, [&](LiveState& live) { live.ui_focus = focus; });
    return nullptr;
}

// {ok, message, path} from the DAW the live status points at.
Json live_action_command(const AppHandle& app, const CommandArgs& args) {
    const std::string action = args.text("action");
    const ActionArgs members = action_args(args);
    return Json(run_live_action(app, action, members));
}

Json open_session_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    return Json(open_session(app, path));
}

// {path, how, message, folder, opened}: a new session in a project, or in
// one of its units, from the DAW's template.
Json new_session_command(const AppHandle& app, const CommandArgs& args) {
    NewSessionRequest request;
    request.project_id = args.text("projectId");
    request.unit_folder = args.optional_text("unitFolder");
    // The project itself rather than one of its units.
    if (request.unit_folder && request.unit_folder->empty()) request.unit_folder.reset();
    request.daw = args.text("daw");
    request.template_path = args.optional_path("template");
    request.open = args.optional_boolean("open").value_or(false);
    return Json(new_session(app, request));
}

// [{file, copiedTo, onTrack, message}, ...] in the order of the paths.
Json drop_on_assistant_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> paths = args.path_list("paths");
    return Json(drop_on_assistant(app, paths));
}

}  // namespace

ActionArgs action_args(const CommandArgs& args) {
    return args.record<ActionArgs>("args", [](const Json& value) {
        if (!value.is_object()) fail("invalid type: {}, expected a map", describe_json_value(value));
        ActionArgs members;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!it.value().is_string()) {
                fail("invalid type: {}, expected a string", describe_json_value(it.value()));
            }
            members.emplace_back(it.key(), it.value().get<std::string>());
        }
        return members;
    });
}

void register_live_commands(CommandTable& table) {
    table.add("live_context", live_context_command);
    table.add("set_ui_focus", set_ui_focus_command);
    table.add("live_action", live_action_command);
    table.add("open_session", open_session_command);
    table.add("drop_on_assistant", drop_on_assistant_command);
    table.add("new_session", new_session_command);
}

}  // namespace tolvane
