#include "app/commands/deliver_commands.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/commands/test_commands.h"
#include "base/diagnostics.h"
#include "core/deliver/delivery_run.h"
#include "core/deliver/delivery_sources.h"
#include "core/deliver/lame_library.h"
#include "core/deliver/spec_decoding.h"
#include "core/deliver/user_specs.h"
#include "core/events.h"
#include "core/index/projects.h"

namespace tolvane {

namespace {

// {mp3, lame}: whether the MP3 encoder is loaded (loading it on first use)
// and the version it reports.
Json deliver_info_command(const AppHandle& app, const CommandArgs&) {
    const LameStatus status = app->state().lame.status();
    Json answer = Json::object();
    answer["mp3"] = status.loaded;
    answer["lame"] = json_or_null(status.version);
    return answer;
}

Json deliver_sources_command(const AppHandle& app, const CommandArgs& args) {
    const std::string project_id = args.text("projectId");
    std::optional<std::pair<std::string, ProjectMeta>> project;
    {
        PooledConnection db = take_pooled_connection(app->state());
        project = project_by_id(*db, project_id);
    }
    if (!project) throw Error("Project not found");
    return delivery_sources(project->first, project->second);
}

// End-to-end tests hold a run at a known point to stop it there: with test
// commands on, TOLVANE_TEST_DELIVER_HOLD_AFTER=n holds every run once n files
// are made, as the next one starts, until the run is asked to stop.
constexpr const char* kDeliverHoldVariable = "TOLVANE_TEST_DELIVER_HOLD_AFTER";
constexpr std::chrono::milliseconds kDeliverHoldPause{10};

std::optional<std::uint64_t> test_deliver_hold() {
    if (!test_commands_enabled()) return std::nullopt;
    const char* value = std::getenv(kDeliverHoldVariable);
    if (!value || !*value) return std::nullopt;
    return std::strtoull(value, nullptr, 10);
}

void hold_for_test(const std::optional<std::uint64_t>& hold, const DeliverProgress& progress,
                   const std::atomic<bool>& cancel) {
    if (!hold || progress.done != *hold || progress.done >= progress.total) return;
    diagnose("delivery held after {} files", *hold);
    while (!cancel.load(std::memory_order_relaxed)) std::this_thread::sleep_for(kDeliverHoldPause);
}

// Makes one delivery and records it. The busy count holds from the claim of
// the folder to the end; progress goes out before each file and before the
// sheets.
Json deliver_run_command(const AppHandle& app, const CommandArgs& args) {
    const std::string project_id = args.text("projectId");
    const std::string spec_id = args.text("specId");
    std::vector<Source> sources = args.record<std::vector<Source>>("sources", sources_from_json);
    AppState& state = app->state();

    const std::vector<Spec> specs = all_specs(state.data_dir);
    const auto spec = std::find_if(specs.begin(), specs.end(), [&](const Spec& s) { return s.id == spec_id; });
    if (spec == specs.end()) throw Error("That spec no longer exists");
    // A run begun while the program is on its way out stops before its first file.
    state.deliver_cancel.store(state.exit_requested.load());

    Delivery delivery;
    {
        PooledConnection db = take_pooled_connection(state);
        DeliveryPlan plan = plan_delivery(*db, project_id, *spec, std::move(sources));
        BusyGuard busy(state);
        const std::optional<std::uint64_t> hold = test_deliver_hold();
        delivery = run_delivery(
            *db, std::move(plan), state.deliver_cancel,
            [&](const DeliverProgress& progress) {
                emit_all_ignoring_failure(*app, events::kDeliverProgress, progress);
                hold_for_test(hold, progress, state.deliver_cancel);
            },
            state.lame);
    }
    emit_all_ignoring_failure(*app, events::kDeliveriesChanged, nullptr);
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    return delivery;
}

// Asks a running delivery to stop before its next file; a delivery that
// starts later clears the request.
Json deliver_cancel_command(const AppHandle& app, const CommandArgs&) {
    app->state().deliver_cancel.store(true, std::memory_order_relaxed);
    return nullptr;
}

}  // namespace

void register_deliver_commands(CommandTable& table) {
    table.add("deliver_info", deliver_info_command);
    table.add("deliver_sources", deliver_sources_command);
    table.add("deliver_run", deliver_run_command);
    table.add("deliver_cancel", deliver_cancel_command);
}

}  // namespace tolvane
