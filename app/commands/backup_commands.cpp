/*
 * Turns backup commands into calls on the index and the backup starter. The target list is read
 * and written through the shared connection, while the backup register is read through pooled
 * ones, so those reads do not wait for the shared lock. Errors are thrown on to the dispatcher.
 */
#include "app/commands/backup_commands.h"

#include "app/backup/start_backup.h"
#include "core/backup/backup_register.h"
#include "core/backup/backup_targets.h"

namespace tolvane {

namespace {

Json backup_get_targets_command(const AppHandle& app, const CommandArgs&) {
    return app->state().db.with([](Database& db) { return backup_targets_setting(db); });
}

Json backup_set_targets_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> targets = args.path_list("targets");
    app->state().db.with([&](Database& db) { store_backup_targets(db, targets); });
    return nullptr;
}

Json backup_project_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    // No target is passed, so the backup goes to every configured one. A null answer means the
    // backup was started or was running already, not that it has finished.
    start_backup(app, id);
    return nullptr;
}

Json backup_status_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    return with_pooled_connection(app->state(), [&](Database& db) { return backup_rows(db, id); });
}

Json last_backups_command(const AppHandle& app, const CommandArgs&) {
    const auto newest = with_pooled_connection(app->state(), [](Database& db) { return last_successful_backups(db); });
    // Made an object from the start, so that with no successful backup the answer is an empty
    // object.
    Json answer = Json::object();
    for (const auto& [project_id, at] : newest) answer[project_id] = at;
    return answer;
}

}  // namespace

void register_backup_commands(CommandTable& table) {
    table.add("backup_get_targets", backup_get_targets_command);
    table.add("backup_set_targets", backup_set_targets_command);
    table.add("backup_project", backup_project_command);
    table.add("backup_status", backup_status_command);
    table.add("last_backups", last_backups_command);
}

}  // namespace tolvane
