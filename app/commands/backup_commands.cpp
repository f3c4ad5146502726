#include "app/commands/backup_commands.h"

#include <memory>

#include "app/backup/backup_starter.h"
#include "core/backup/backup_register.h"
#include "core/backup/backup_targets.h"

namespace tolvane {

namespace {

Json backup_get_targets_command(const AppHandle& app, const CommandArgs&) {
    return app->state().db.with([](Database& db) { return backup_targets_setting(db); });
}

Json backup_set_targets_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> targets = args.text_list("targets");
    app->state().db.with([&](Database& db) { store_backup_targets(db, targets); });
    return nullptr;
}

Json backup_project_command(BackupStarter& starter, const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    starter.start(app, id, std::nullopt);
    return nullptr;
}

Json backup_status_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    PooledConnection db = take_pooled_connection(app->state());
    return backup_rows(*db, id);
}

Json last_backups_command(const AppHandle& app, const CommandArgs&) {
    PooledConnection db = take_pooled_connection(app->state());
    Json answer = Json::object();
    for (const auto& [project_id, at] : last_successful_backups(*db)) answer[project_id] = at;
    return answer;
}

}  // namespace

void register_backup_commands(App& app) {
    // Lives as long as the application; its backups end before it goes.
    auto starter = std::make_shared<BackupStarter>();
    app.services().start_backup = [starter](const AppHandle& handle, const std::string& project_id) {
        starter->start(handle, project_id, std::nullopt);
    };

    CommandTable& table = app.commands();
    table.add("backup_get_targets", backup_get_targets_command);
    table.add("backup_set_targets", backup_set_targets_command);
    table.add("backup_project", [starter](const AppHandle& handle, const CommandArgs& args) {
        return backup_project_command(*starter, handle, args);
    });
    table.add("backup_status", backup_status_command);
    table.add("last_backups", last_backups_command);
}

}  // namespace tolvane
