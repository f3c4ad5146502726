#include "app/commands/protools_commands.h"

#include "app/app.h"
#include "app/commands/test_commands.h"
#include "core/connect/ptsl/ptsl_queries.h"
#include "core/connect/ptsl/session_view.h"
#include "core/index/settings.h"
#include "core/model/daw.h"

namespace tolvane {

namespace {

std::optional<ProToolsSession> live_protools_session(AppState& state) {
    return state.live.with([](LiveState& live) { return live.protools; });
}

// {running, connected, enabled, error, session}. Holds the live status while
// it reads the switch, so the answer is one moment's.
Json protools_info_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    auto live = state.live.lock();
    const bool enabled =
        with_pooled_connection(state, [](Database& db) { return setting_switch_on(db, kSettingProtoolsEnabled); });
    Json answer = Json::object();
    answer["running"] = live->runs(daw_key(DawKind::ProTools));
    answer["connected"] = live->protools.has_value();
    answer["enabled"] = enabled;
    answer["error"] = live->protools_error ? Json(*live->protools_error) : Json(nullptr);
    answer["session"] = live->protools ? Json(*live->protools) : Json(nullptr);
    return answer;
}

// The tracks, media, plug-ins and markers of the session at `path`, asked of
// Pro Tools; only for the very session the live status says is open there.
Json protools_session_info_command(const AppHandle& app, const CommandArgs& args) {
    const std::string path = args.path("path");
    AppState& state = app->state();
    const auto open = live_protools_session(state);
    if (!open || open->path != path) throw Error(std::string(kOpenInProToolsText));
    auto client = lock_protools(state);
    return Json(ptsl::ptsl_session_info(*client));
}

// [[kind, name], ...]: the outputs, then the buses, Pro Tools offers as
// sources of a mix bounce.
Json protools_mix_sources_command(const AppHandle& app, const CommandArgs&) {
    AppState& state = app->state();
    if (!live_protools_session(state)) throw Error(std::string(kNoProToolsSessionText));
    std::vector<ptsl::MixSource> sources;
    {
        auto client = lock_protools(state);
        sources = ptsl::ptsl_list_mix_sources(*client);
    }
    Json answer = Json::array();
    for (const auto& source : sources) {
        answer.push_back(Json::array({std::string(ptsl::mix_source_kind_key(source.kind)), source.name}));
    }
    return answer;
}

// Test command: imports files into the session open in Pro Tools.
Json test_protools_import_command(const AppHandle& app, const CommandArgs& args) {
    const std::vector<std::string> paths = args.path_list("paths");
    auto client = lock_protools(app->state());
    ptsl::ptsl_import_audio(*client, paths);
    return nullptr;
}

}  // namespace

void register_protools_commands(CommandTable& table) {
    table.add("protools_info", protools_info_command);
    table.add("protools_session_info", protools_session_info_command);
    table.add("protools_mix_sources", protools_mix_sources_command);
    if (test_commands_enabled()) {
        table.add_uncatalogued("test_protools_import", CommandMode::async, test_protools_import_command);
    }
}

}  // namespace tolvane
