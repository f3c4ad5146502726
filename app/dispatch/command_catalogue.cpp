/*
 * Fixes at compile time which commands can be registered and how each one runs. CommandTable::add
 * looks a name up here and copies its mode, CommandArgs holds a command's path reads to the
 * entry's list, and the dispatcher asks the two name lists below where a call goes. It is all
 * constant data, so it needs no lock and no setup. Nothing ties the name lists to the table, so
 * renaming a command in one means changing the others by hand.
 */
#include "app/dispatch/command_catalogue.h"

#include <algorithm>
#include <array>

namespace tolvane {

namespace {

constexpr CommandMode S = CommandMode::sync;
constexpr CommandMode A = CommandMode::async;

constexpr PathArgument one(std::string_view key) { return {key, PathArgument::Shape::one, false}; }
constexpr PathArgument list(std::string_view key) { return {key, PathArgument::Shape::list, false}; }
// An optional folder whose empty text means none.
constexpr PathArgument blank_is_none(std::string_view key) { return {key, PathArgument::Shape::one, true}; }

// The size is written out: a row too many fails to compile, but a row too few leaves a last entry
// with an empty name, which a lookup of "" would find. A row without a path list gets two places
// with empty keys, which path_argument skips; history_restore fills both, and a third path would
// need kMostPathArguments raised. A name entered twice still compiles, and its later row is never
// found.
constexpr std::array<CatalogueEntry, 96> kCatalogue{{
    // application shell
    {"set_theme", S},
    {"get_settings", S},
    {"set_setting", S},
    {"app_info", S},
    {"list_roots", S},
    {"add_root", S, {one("path")}},
    // loads the project templates, which are files a user may break: never on the event loop
    {"add_unit", A},
    {"open_path", S, {one("path")}},
    {"reveal_path", S, {one("path")}},
    {"show_main", S},
    {"assistant_mode", S},
    {"show_assistant", S},
    {"hide_assistant", S},
    {"get_assistant_behaviour", S},
    {"get_assistant_shortcut", S},
    {"set_assistant_behaviour", S},
    {"set_assistant_shortcut", S},
    {"dialog_state", S},
    // library scanning and project index
    {"remove_root", S},
    {"rescan", S},
    {"discover", A, {list("paths")}},
    {"cancel_scan", S},
    {"scan_locations", S},
    {"project_folders", A},
    {"list_projects", A},
    {"get_project", A},
    {"set_unit_stage", S},
    {"set_project_status", S},
    {"search_sessions", A},
    {"daw_catalog", A},
    {"add_note", S, {one("path")}},
    {"session_notes", A, {list("paths")}},
    {"import_to_project", A, {list("paths")}},
    // project-file readers
    {"parse_session", A, {one("path")}},
    // undo journal and history
    {"history_list", A, {one("path")}},
    {"history_restore", A, {one("snapshot"), one("session")}},
    {"undo_batch", A},
    {"journal_list", S},
    // library maintenance
    {"organize_candidates", A, {blank_is_none("under")}},
    {"organize_apply", A, {blank_is_none("under")}},
    {"unignore", S, {one("path")}},
    {"media_report", A, {one("path")}},
    {"media_gather", A, {one("path")}},
    {"inbox_items", A},
    {"inbox_file", A},
    {"inbox_get_folders", S},
    {"inbox_set_folders", S, {list("folders")}},
    {"inbox_ignore", S, {list("paths")}},
    {"backup_get_targets", S},
    {"backup_set_targets", S, {list("targets")}},
    {"backup_project", S},
    {"backup_status", A},
    {"last_backups", A},
    // templates and new projects
    // load the project templates (see add_unit)
    {"list_templates", A},
    {"create_project", A},
    {"daw_templates_list", S},
    {"daw_template_import", S, {one("path")}},
    {"daw_template_from_open", S},
    {"daw_template_create_reaper", S},
    {"daw_template_update_reaper", S},
    {"daw_template_rename", S},
    {"daw_template_set_default", S},
    {"daw_template_delete", S},
    {"daw_template_duplicate", S},
    {"make_daw_template", S, {one("path")}},
    {"reaper_presets", S},
    // Pro Tools scripting client
    {"protools_mix_sources", A},
    {"protools_session_info", A, {one("path")}},
    // DAW connections and live status
    {"new_session", A, {blank_is_none("template")}},
    {"open_session", A, {one("path")}},
    {"live_context", A},
    {"live_action", A},
    {"reaper_action", A},
    {"drop_on_assistant", A, {list("paths")}},
    {"reaper_bridge_info", S},
    {"install_reaper_bridge", S, {blank_is_none("resourceDir")}},
    {"set_ui_focus", S, {blank_is_none("sessionPath")}},
    {"connections_info", S},
    {"launch_daw", S},
    {"install_ableton_script", S, {blank_is_none("userLibrary")}},
    {"protools_info", S},
    {"detect_installed_daws", S},
    // project conversion
    {"convert_project", A, {one("path")}},
    {"convert_targets", S, {one("path")}},
    // delivery
    {"deliver_info", S},
    {"deliver_specs", S},
    {"deliver_save_spec", S},
    {"deliver_delete_spec", S},
    {"deliver_cancel", S},
    {"deliver_sources", A},
    {"deliver_run", A},
    {"deliveries_list", A},
    {"deliveries_by_client", A},
    {"delivery_set_status", A},
    {"delivery_delete", A},
    {"deliver_render", A},
}};

// Holds commands of both modes. live_context is asynchronous and takes the pool's reserve;
// get_settings is synchronous and leaves the command lane for reserved threads, so its calls may
// overlap. For app_info and dialog_state the dispatcher asks kOnLoop first, so their place here
// does not change how it starts them.
constexpr std::array<std::string_view, 19> kWithReserve{
    // the application's state
    "app_info", "get_settings", "list_roots", "assistant_mode", "dialog_state", "journal_list",
    // the live status
    "live_context", "protools_info", "connections_info", "reaper_bridge_info",
    // browsing the library
    "list_projects", "get_project", "search_sessions", "project_folders", "session_notes", "daw_catalog",
    "scan_locations", "history_list", "deliveries_list"};

// Synchronous commands that read and write nothing but memory and windows
// (app_info reads the assistant shortcut once, then keeps it).
constexpr std::array<std::string_view, 6> kOnLoop{"app_info",     "show_main",   "hide_assistant",
                                                  "dialog_state", "cancel_scan", "deliver_cancel"};

}  // namespace

std::span<const CatalogueEntry> command_catalogue() { return kCatalogue; }

bool command_has_reserve(std::string_view name) {
    return std::find(kWithReserve.begin(), kWithReserve.end(), name) != kWithReserve.end();
}

// The dispatcher asks this only for synchronous commands, so an asynchronous name put in kOnLoop
// would still go to the pool. A synchronous name left out, such as set_theme, goes to the command
// lane.
bool command_runs_on_loop(std::string_view name) {
    return std::find(kOnLoop.begin(), kOnLoop.end(), name) != kOnLoop.end();
}

const CatalogueEntry* find_catalogue_entry(std::string_view name) {
    // Bound by reference because the address of the entry is returned: it points into static
    // storage and stays valid for the whole run, where a copy would be gone on return.
    for (const auto& entry : kCatalogue) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace tolvane
