#include "app/commands/parse_commands.h"

#include <filesystem>

#include "app/app.h"
#include "core/parse/parse_cache.h"

namespace tolvane {

namespace {

// The kind is checked before any connection is taken, so a file of no
// known kind never touches the index.
Json parse_session_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    const DawKind kind = parse_session_kind(std::filesystem::path(path));
    PooledConnection db = take_pooled_connection(app->state());
    return parse_session_cached(*db, path, kind);
}

}  // namespace

void register_parse_commands(CommandTable& table) { table.add("parse_session", parse_session_command); }

}  // namespace tolvane
