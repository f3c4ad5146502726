#include "app/subsystems.h"

#include "app/commands/browse_commands.h"
#include "app/commands/scan_commands.h"
#include "app/commands/shell_commands.h"
#include "app/commands/test_commands.h"
#include "app/journal/journal_commands.h"
#include "core/index/settings.h"

namespace tolvane {

namespace {

// The shell's own hooks; the assistant's parsing rules come with the
// assistant window.
void install_shell(App& app) {
    register_shell_commands(app.commands());
    app.services().assistant_shortcut = [](AppState& state) {
        std::optional<std::string> stored;
        try {
            stored = state.db.with([](Database& db) { return get_setting(db, kSettingAssistantShortcut); });
        } catch (...) {
        }
        return stored && !stored->empty() ? *stored : std::string(kDefaultAssistantShortcut);
    };
}

}  // namespace

void install_subsystems(App& app) {
    install_shell(app);
    install_scanning(app);
    install_browse(app);
    register_journal_commands(app.commands());
    install_test_commands_if_enabled(app.commands());
}

}  // namespace tolvane
