/*
 * Answers the commands that list, search and edit projects, sessions and notes. Each handler reads
 * its arguments before it takes a connection. Reads borrow a pooled connection and can overlap;
 * edits and new notes lock the shared one. Project edits and imports then announce that the index
 * changed, so views can reload.
 */
#include "app/commands/browse_commands.h"

#include "app/app.h"
#include "base/clock.h"
#include "core/events.h"
#include "core/browse/daw_counts.h"
#include "core/browse/import_files.h"
#include "core/browse/notes.h"
#include "core/browse/project_edits.h"
#include "core/browse/project_list.h"
#include "core/browse/project_page.h"
#include "core/browse/search.h"
#include "core/browse/search_answers.h"
#include "core/files/paths.h"
#include "core/index/projects.h"
#include "core/templates/project_templates.h"

namespace tolvane {

namespace {

// A failure to send is dropped here, since the change is already made and the command should not
// be reported as failed.
void emit_index_changed(const AppHandle& app) { emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr); }

CommandResult list_projects_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    // The clock is read inside the lambda, once a connection is held, so time spent opening one
    // does not make the answer's time stale.
    return CommandResult::written(with_pooled_connection(
        state, [&](Database& db) { return list_projects_answer(state.project_list, db, unix_seconds()); }));
}

Json get_project_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    auto detail = with_pooled_connection(app->state(), [&](Database& db) { return load_project_detail(db, id); });
    // Checked after the lease has ended, so the connection is already back in the pool when an
    // unknown id throws.
    if (!detail) throw Error("Project not found");
    return *detail;
}

// The project edits hold the shared connection through the file write and
// the walk, so they run one at a time; the event goes out after the lock.
Json set_unit_stage_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    const std::string folder = args.text("folder");
    const std::string stage = args.text("stage");
    // If the edit throws, control leaves here and no index event is sent. The other edit commands
    // follow the same order.
    app->state().db.with([&](Database& db) { set_unit_stage(db, id, folder, stage); });
    emit_index_changed(app);
    return nullptr;
}

Json set_project_status_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    const std::string status = args.text("status");
    app->state().db.with([&](Database& db) { set_project_status(db, id, status); });
    emit_index_changed(app);
    return nullptr;
}

Json add_unit_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    const std::string name = args.text("name");
    AppState& state = app->state();
    // Loaded before the shared connection is locked, so callers waiting for settings or short
    // queries are not held up by it. A failure to load also ends the command before the index is
    // touched.
    const std::vector<Template> templates = load_project_templates(state.templates_dir);
    state.db.with([&](Database& db) { add_unit(db, id, name, templates); });
    emit_index_changed(app);
    return nullptr;
}

CommandResult search_sessions_command(const AppHandle& app, const CommandArgs& args) {
    const std::string query = args.text("query");
    const std::optional<std::string> daw = args.optional_text("daw");
    const std::optional<std::uint64_t> limit = args.optional_count("limit", UINT32_MAX);
    AppState& state = app->state();
    return CommandResult::written(with_pooled_connection(state, [&](Database& db) {
        // Both caches belong to AppState and use the same index_watch, so what they keep outlasts
        // the borrowed connection. A missing daw or limit is passed on as empty; no default is
        // chosen here.
        return search_sessions_answer(state.search_answers, state.session_search, db, query, daw, limit);
    }));
}

CommandResult daw_catalog_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    const auto counts =
        with_pooled_connection(state, [&](Database& db) { return kept_session_counts_by_daw(state.daw_counts, db); });
    // Taken after the counts, with no connection held.
    const std::vector<std::string> running = app->services().running_daws(app);
    // Joins kept counts with a list of running DAWs asked for on every call. Until a subsystem
    // installs the running_daws hook, that list is empty.
    return CommandResult::written(daw_catalog_answer(state.daw_counts, counts, running));
}

Json add_note_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    const std::string body = args.text("body");
    const std::optional<std::string> tag = args.optional_text("tag");
    // The result of add_note is the answer, and unlike the project edits this sends no index
    // event.
    return app->state().db.with([&](Database& db) { return add_note(db, path, body, tag); });
}

Json session_notes_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> paths = args.path_list("paths");
    return with_pooled_connection(app->state(), [&](Database& db) { return session_notes(db, paths); });
}

Json import_to_project_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    const std::vector<std::string> paths = args.path_list("paths");
    std::vector<std::filesystem::path> copies;
    {
        // The connection stays borrowed until the last copy is made.
        PooledConnection db = take_pooled_connection(app->state());
        // Borrowed from the pool because copying may take long: holding the shared connection
        // instead would block settings and short queries until the last file was done.
        auto project = project_by_id(*db, id);
        if (!project) throw Error("Project not found");
        copies = import_into_project(std::filesystem::path(project->first), paths);
    }
    // Sent after the block has given the connection back, so a view that reloads at once can
    // borrow it.
    emit_index_changed(app);
    std::vector<std::string> texts;
    // Keeps the order of `copies`: three copies give three path texts, and no copies give an empty
    // list.
    for (const auto& copy : copies) texts.push_back(path_to_text(copy));
    return texts;
}

}  // namespace

// Handlers may return Json or CommandResult, and both kinds are added alike; list_projects,
// search_sessions and daw_catalog return the latter, holding an answer that is already written.
void register_browse_commands(CommandTable& table) {
    table.add("list_projects", list_projects_command);
    table.add("get_project", get_project_command);
    table.add("set_unit_stage", set_unit_stage_command);
    table.add("set_project_status", set_project_status_command);
    table.add("add_unit", add_unit_command);
    table.add("search_sessions", search_sessions_command);
    table.add("daw_catalog", daw_catalog_command);
    table.add("add_note", add_note_command);
    table.add("session_notes", session_notes_command);
    table.add("import_to_project", import_to_project_command);
}

}  // namespace tolvane
