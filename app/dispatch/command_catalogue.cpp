#include "app/dispatch/command_catalogue.h"

#include <array>

namespace tolvane {

namespace {

constexpr CommandMode S = CommandMode::sync;
constexpr CommandMode A = CommandMode::async;

constexpr std::array<CatalogueEntry, 96> kCatalogue{{
    // application shell
    {"set_theme", S},
    {"get_settings", S},
    {"set_setting", S},
    {"app_info", S},
    {"list_roots", S},
    {"add_root", S},
    // loads the project templates, which are files a user may break: never on the event loop
    {"add_unit", A},
    {"open_path", S},
    {"reveal_path", S},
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
    {"discover", A},
    {"cancel_scan", S},
    {"scan_locations", S},
    {"project_folders", A},
    {"list_projects", A},
    {"get_project", A},
    {"set_unit_stage", S},
    {"set_project_status", S},
    {"search_sessions", A},
    {"daw_catalog", A},
    {"add_note", S},
    {"session_notes", A},
    {"import_to_project", A},
    // project-file readers
    {"parse_session", A},
    // undo journal and history
    {"history_list", A},
    {"history_restore", A},
    {"undo_batch", A},
    {"journal_list", S},
    // library maintenance
    {"organize_candidates", A},
    {"organize_apply", A},
    {"unignore", S},
    {"media_report", A},
    {"media_gather", A},
    {"inbox_items", A},
    {"inbox_file", A},
    {"inbox_get_folders", S},
    {"inbox_set_folders", S},
    {"inbox_ignore", S},
    {"backup_get_targets", S},
    {"backup_set_targets", S},
    {"backup_project", S},
    {"backup_status", A},
    {"last_backups", A},
    // templates and new projects
    // load the project templates (see add_unit)
    {"list_templates", A},
    {"create_project", A},
    {"daw_templates_list", S},
    {"daw_template_import", S},
    {"daw_template_from_open", S},
    {"daw_template_create_reaper", S},
    {"daw_template_update_reaper", S},
    {"daw_template_rename", S},
    {"daw_template_set_default", S},
    {"daw_template_delete", S},
    {"daw_template_duplicate", S},
    {"make_daw_template", S},
    {"reaper_presets", S},
    // Pro Tools scripting client
    {"protools_mix_sources", A},
    {"protools_session_info", A},
    // DAW connections and live status
    {"new_session", A},
    {"open_session", A},
    {"live_context", A},
    {"live_action", A},
    {"reaper_action", A},
    {"drop_on_assistant", A},
    {"reaper_bridge_info", S},
    {"install_reaper_bridge", S},
    {"set_ui_focus", S},
    {"connections_info", S},
    {"launch_daw", S},
    {"install_ableton_script", S},
    {"protools_info", S},
    {"detect_installed_daws", S},
    // project conversion
    {"convert_project", A},
    {"convert_targets", S},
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

}  // namespace

std::span<const CatalogueEntry> command_catalogue() { return kCatalogue; }

const CatalogueEntry* find_catalogue_entry(std::string_view name) {
    for (const auto& entry : kCatalogue) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

}  // namespace tolvane
