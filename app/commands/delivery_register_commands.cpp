/*
 * Reads and changes the register of deliveries through pooled connections. Both listings share one
 * reader, with or without a project to filter by. A change first finishes in the database, then
 * gives its connection back, and then announces itself so that views can read the register again.
 */
#include "app/commands/delivery_register_commands.h"

#include <fmt/format.h>

#include "app/app.h"
#include "base/clock.h"
#include "core/deliver/delivery_register.h"
#include "core/events.h"

namespace tolvane {

namespace {

// The connection returns to the pool when this ends, so grouping by client runs without one. No
// project id means the deliveries of all projects.
std::vector<Delivery> read_deliveries(AppState& state, const std::optional<std::string>& project_id) {
    PooledConnection db = take_pooled_connection(state);
    return list_deliveries(*db, project_id);
}

Json deliveries_list_command(const AppHandle& app, const CommandArgs& args) {
    const std::optional<std::string> project_id = args.optional_text("projectId");
    return read_deliveries(app->state(), project_id);
}

Json deliveries_by_client_command(const AppHandle& app, const CommandArgs&) {
    return group_by_client(read_deliveries(app->state(), std::nullopt));
}

// The files of the delivery stay where they are.
Json delivery_delete_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    {
        // The inner scope ends before the event goes out, so a listener that reads at once does
        // not compete with this connection. If the deletion throws, no event is sent.
        PooledConnection db = take_pooled_connection(app->state());
        delete_delivery(*db, id);
    }
    emit_all_ignoring_failure(*app, events::kDeliveriesChanged, nullptr);
    return nullptr;
}

// A note of null (or none) keeps the stored note; an empty one clears it.
Json delivery_set_status_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    const std::string status = args.text("status");
    const std::optional<std::string> note = args.optional_text("note");
    // Checked before a connection is taken, so an unknown status leaves both status and note as
    // they were.
    if (!is_delivery_status(status)) throw Error(fmt::format("Unknown status {}", status));
    {
        PooledConnection db = take_pooled_connection(app->state());
        set_delivery_status(*db, id, status, note, unix_seconds());
    }
    emit_all_ignoring_failure(*app, events::kDeliveriesChanged, nullptr);
    return nullptr;
}

}  // namespace

void register_delivery_register_commands(CommandTable& table) {
    table.add("deliveries_list", deliveries_list_command);
    table.add("deliveries_by_client", deliveries_by_client_command);
    table.add("delivery_delete", delivery_delete_command);
    table.add("delivery_set_status", delivery_set_status_command);
}

}  // namespace tolvane
