/*
 * Hands the spec commands on to the spec store in the data folder. Nothing is kept here between
 * calls.
 */
#include "app/commands/deliver_spec_commands.h"

#include "app/app.h"
#include "core/deliver/spec_decoding.h"
#include "core/deliver/user_specs.h"

namespace tolvane {

namespace {

Json deliver_specs_command(const AppHandle& app, const CommandArgs&) { return all_specs(app->state().data_dir); }

Json deliver_save_spec_command(const AppHandle& app, const CommandArgs& args) {
    // Decoding comes first, so a malformed spec throws before the store is called.
    Spec spec = args.record<Spec>("spec", spec_from_json);
    // The answer is the store's own result, which callers should use in place of what they sent.
    return save_user_spec(app->state().data_dir, std::move(spec));
}

Json deliver_delete_spec_command(const AppHandle& app, const CommandArgs& args) {
    const std::string id = args.text("id");
    delete_user_spec(app->state().data_dir, id);
    return nullptr;
}

}  // namespace

void register_deliver_spec_commands(CommandTable& table) {
    table.add("deliver_specs", deliver_specs_command);
    table.add("deliver_save_spec", deliver_save_spec_command);
    table.add("deliver_delete_spec", deliver_delete_spec_command);
}

}  // namespace tolvane
