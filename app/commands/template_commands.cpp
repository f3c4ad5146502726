/*
 * Covers two kinds of template: project templates, from which new projects are created, and DAW
 * templates, which can be imported, built from a REAPER spec, renamed, copied or deleted. The
 * handlers read and check their arguments, then pass the folder concerned to the core functions
 * that do the work. Project templates come from the state's templates folder, DAW templates from a
 * folder below the data folder. Only creating a project writes to the index here, so only that
 * command announces a change of it.
 */
#include "app/commands/template_commands.h"

#include "app/app.h"
#include "app/commands/shell_commands.h"
#include "core/events.h"
#include "core/templates/daw_template_ops.h"
#include "core/templates/daw_templates.h"
#include "core/templates/project_creation.h"
#include "core/templates/project_templates.h"
#include "core/templates/reaper_template.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Each handler that works on stored DAW templates gets its folder from here, so they all see the
// same set. A change of the location belongs in this one place.
fs::path daw_templates_dir(const AppHandle& app) { return app->state().data_dir / kDawTemplatesFolder; }

// A path inside the input record gets the same check as a path argument.
void require_usable_path(const std::string& path) {
    if (auto problem = path_argument_problem(path)) throw Error(*problem);
}

// Passed as the reader of the "input" record, so a bad path fails while the arguments are read,
// before any template is loaded. The DAW template is optional and checked only when given.
CreateProjectInput read_create_project_input(const Json& value) {
    CreateProjectInput input = create_project_input_from_json(value);
    require_usable_path(input.root);
    if (input.daw_template) require_usable_path(*input.daw_template);
    return input;
}

Json list_templates_command(const AppHandle& app, const CommandArgs&) {
    return load_project_templates(app->state().templates_dir);
}

Json create_project_command(const AppHandle& app, const CommandArgs& args) {
    const auto input = args.record<CreateProjectInput>("input", read_create_project_input);
    // A relative root would land wherever the program happens to run.
    require_full_folder_path(input.root);
    AppState& state = app->state();
    // Loaded before the database is taken, so reading template files does not keep other users of
    // it waiting.
    const std::vector<Template> templates = load_project_templates(state.templates_dir);
    const CreatedProject created = state.db.with([&](Database& db) { return create_project(db, templates, input); });
    // Sent only after the project was created and the database given back, so a listener that
    // reacts at once can read the new entry. If creation throws, no event goes out.
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    return created;
}

Json daw_templates_list_command(const AppHandle& app, const CommandArgs&) {
    return load_daw_templates(daw_templates_dir(app));
}

Json make_daw_template_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    return make_daw_template(daw_templates_dir(app), fs::path(path));
}

Json daw_template_import_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    // An absent name is passed on as an empty text, so what to call the template is then up to the
    // import.
    const std::string name = args.optional_text("name").value_or("");
    return import_daw_template(daw_templates_dir(app), fs::path(path), name);
}

// The session REAPER's bridge reports (saved or not), else the one Pro
// Tools has open; copied out under the live lock, which is not held after.
std::optional<std::string> open_session_path(AppState& state) {
    return state.live.with([](const LiveState& live) -> std::optional<std::string> {
        // REAPER wins when both programs have a session open. Its unsaved project wins too: the
        // path is then empty, Pro Tools is not tried, and the caller refuses with its message.
        if (live.reaper && live.reaper->project) return live.reaper->project->path;
        if (live.protools) return live.protools->path;
        return std::nullopt;
    });
}

Json daw_template_from_open_command(const AppHandle& app, const CommandArgs& args) {
    const std::string name = args.optional_text("name").value_or("");
    // Read once and used for both the check and the import, so a session switched in between
    // cannot make them disagree.
    const std::optional<std::string> path = open_session_path(app->state());
    if (!path || path->empty()) throw Error("Open a saved session in REAPER or Pro Tools first.");
    return import_daw_template(daw_templates_dir(app), fs::path(*path), name);
}

Json daw_template_create_reaper_command(const AppHandle& app, const CommandArgs& args) {
    const std::string name = args.text("name");
    // A malformed spec throws while it is read, before anything is created.
    const ReaperSpec spec = args.record<ReaperSpec>("spec", reaper_spec_from_json);
    return create_reaper_template(daw_templates_dir(app), name, spec);
}

// Needs the name and the whole spec along with the id, so a change of the name alone goes through
// the rename command instead.
Json daw_template_update_reaper_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    const std::string name = args.text("name");
    const ReaperSpec spec = args.record<ReaperSpec>("spec", reaper_spec_from_json);
    return update_reaper_template(daw_templates_dir(app), id, name, spec);
}

Json daw_template_rename_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    const std::string name = args.text("name");
    // The template is found by its id and not by its old name. As with setting the default and
    // deleting, success is answered with null and a failure shows only as an error.
    rename_daw_template(daw_templates_dir(app), id, name);
    return nullptr;
}

Json daw_template_set_default_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    set_default_daw_template(daw_templates_dir(app), id);
    return nullptr;
}

Json daw_template_delete_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    delete_daw_template(daw_templates_dir(app), id);
    return nullptr;
}

Json daw_template_duplicate_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    // Unlike rename and delete, this answers with what the operation returns, so the page learns
    // about the copy without asking again.
    return duplicate_daw_template(daw_templates_dir(app), id);
}

Json reaper_presets_command(const AppHandle&, const CommandArgs&) {
    Json presets = Json::array();
    // Sent as [name, spec] pairs in an array, which keeps the order of the presets. An object
    // keyed by name would not promise that.
    for (const auto& [name, spec] : reaper_presets()) presets.push_back(Json::array({name, spec}));
    return presets;
}

}  // namespace

// The handlers have internal linkage, so this table is the only way to reach them from outside: a
// new handler does nothing until it has its entry here.
void register_template_commands(CommandTable& table) {
    table.add("list_templates", list_templates_command);
    table.add("create_project", create_project_command);
    table.add("daw_templates_list", daw_templates_list_command);
    table.add("make_daw_template", make_daw_template_command);
    table.add("daw_template_import", daw_template_import_command);
    table.add("daw_template_from_open", daw_template_from_open_command);
    table.add("daw_template_create_reaper", daw_template_create_reaper_command);
    table.add("daw_template_update_reaper", daw_template_update_reaper_command);
    table.add("daw_template_rename", daw_template_rename_command);
    table.add("daw_template_set_default", daw_template_set_default_command);
    table.add("daw_template_delete", daw_template_delete_command);
    table.add("daw_template_duplicate", daw_template_duplicate_command);
    table.add("reaper_presets", reaper_presets_command);
}

}  // namespace tolvane
