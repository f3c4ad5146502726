/*
 * Serves the settings, the theme, the root folders and the requests to the desktop. Reads here use
 * a pooled connection, while writes go through the application's own database handle. Where a
 * change concerns others, it is stored first and only then announced or acted on: the theme event,
 * the kept assistant shortcut, the watcher and the scan of a new root all follow the write.
 */
#include "app/commands/shell_commands.h"

#include <filesystem>

#include <fmt/format.h>

#include "app/app.h"
#include "app/windows/window_requests.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "core/events.h"
#include "core/index/roots.h"
#include "core/index/settings.h"
#include "platform/path_rules.h"
#include "platform/shell/desktop_open.h"

namespace tolvane {

namespace {

// Compares exactly, so "Dark" or a text with a trailing space is refused.
bool is_theme(std::string_view theme) { return theme == "dark" || theme == "light" || theme == "system"; }

Json set_theme_command(const AppHandle& app, const CommandArgs& args) {
    AppState& state = app->state();
    const std::string theme = args.text("theme");
    if (!is_theme(theme)) throw Error("Theme must be dark, light or system");
    // Stored before the event is sent, so a page that reads the settings on hearing it finds the
    // new theme. If sending fails, the setting still stands.
    state.db.with([&](Database& db) { put_setting(db, kSettingTheme, theme); });
    emit_all_ignoring_failure(*app, events::kThemeChanged, Json(theme));
    return nullptr;
}

Json get_settings_command(const AppHandle& app, const CommandArgs&) {
    return with_pooled_connection(app->state(), [](Database& db) { return read_all_settings(db); });
}

Json set_setting_command(const AppHandle& app, const CommandArgs& args) {
    AppState& state = app->state();
    const std::string key = args.text("key");
    const std::string value = args.text("value");
    state.db.with([&](Database& db) { put_setting(db, key, value); });
    // The kept shortcut is dropped only after the new value is stored, so whoever fills it again
    // can find the new setting and not the old one.
    if (key == kSettingAssistantShortcut) state.assistant_shortcut.with([](auto& kept) { kept.reset(); });
    return nullptr;
}

// The service may be unset, so it is tested before the call, and the default shortcut is the
// answer without it.
std::string assistant_shortcut_text(const AppHandle& app, AppState& state) {
    if (app->services().assistant_shortcut) return app->services().assistant_shortcut(state);
    return std::string(kDefaultAssistantShortcut);
}

Json app_info_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    Json answer = Json::object();
    answer["version"] = std::string(kAppVersion);
    answer["platform"] = std::string(kAppPlatform);
    // A Linux path may hold bytes that are not valid UTF-8, which JSON text cannot carry, so the
    // path is made valid first.
    answer["dataDir"] = to_valid_utf8(state.data_dir.string());
    answer["assistantShortcut"] = assistant_shortcut_text(app, state);
    return answer;
}

Json list_roots_command(const AppHandle& app, const CommandArgs&) {
    return with_pooled_connection(app->state(), [](Database& db) { return load_roots(db); });
}

// The error code keeps this from throwing: a missing or unreadable path is simply not a folder.
bool is_folder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(path), ec);  // follows links
}

Json add_root_command(const AppHandle& app, const CommandArgs& args) {
    AppState& state = app->state();
    const std::string path = args.path("path");
    const std::string kind = args.text("kind");
    // Every check comes before the write, so a refused call stores nothing. The full-path check
    // precedes the folder check because "music/old" could exist relative to the working directory
    // and would otherwise pass.
    if (kind != kRootKindIndex && kind != kRootKindLibrary) throw Error("kind must be library or index");
    require_full_folder_path(path);
    if (!is_folder(path)) throw Error(fmt::format("{} is not a folder", shorten_for_message(path)));
    // The lock is released before the watcher rebuild, which takes it itself.
    Root root = state.db.with([&](Database& db) { return upsert_root(db, path, kind); });
    // The root is already stored at this point, so a watcher that fails to restart is only
    // reported, and the scan of the new root still starts.
    report_failure("restarting the watcher", [&] { app->services().restart_watcher(app); });
    app->services().spawn_root_scan(app, root);
    return root;
}

Json open_path_command(const AppHandle&, const CommandArgs& args) {
    const std::string path = args.path("path");
    platform::open_with_default_program(path);
    return nullptr;
}

Json reveal_path_command(const AppHandle&, const CommandArgs& args) {
    const std::string path = args.path("path");
    platform::reveal_in_file_manager(path);
    return nullptr;
}

// Brings the main window forward and, when a route is given, tells its page
// which view to open.
Json show_main_command(const AppHandle& app, const CommandArgs& args) {
    const std::optional<std::string> route = args.optional_text("route");
    // The window comes forward first and with or without a route. A failure to send the route is
    // ignored, so the command still succeeds with the window shown.
    show_main_window(app);
    if (route) emit_to_ignoring_failure(*app, platform::kMainWindow, events::kNavigate, Json(*route));
    return nullptr;
}

}  // namespace

// An absolute path returns at once. An empty one gets its own sentence, since there is nothing to
// quote, and anything else, such as "Music/new", is shown back shortened.
void require_full_folder_path(std::string_view path) {
    if (platform::PathRules::native().is_absolute(path)) return;
    if (path.empty()) throw Error("Choose a folder first.");
    throw Error(fmt::format("{} is not a full path. Choose the folder again, or type its whole path starting with /.",
                            shorten_for_message(path)));
}

void register_shell_commands(CommandTable& table) {
    table.add("set_theme", set_theme_command);
    table.add("get_settings", get_settings_command);
    table.add("set_setting", set_setting_command);
    table.add("app_info", app_info_command);
    table.add("list_roots", list_roots_command);
    table.add("add_root", add_root_command);
    table.add("open_path", open_path_command);
    table.add("reveal_path", reveal_path_command);
    table.add("show_main", show_main_command);
}

}  // namespace tolvane
