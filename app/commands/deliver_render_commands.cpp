/*
 * Picks the DAW that can render a project and has it write into the project's bounce folder. The
 * project id is resolved to a folder first, and a DAW qualifies when its open session lies inside
 * that folder. REAPER is tried before Pro Tools, and once one qualifies, its failure ends the
 * command instead of moving on to the other. A finished render is announced as an index change and
 * its paths are the answer.
 */
#include "app/commands/deliver_render_commands.h"

#include "app/app.h"
#include "base/clock.h"
#include "base/diagnostics.h"
#include "core/deliver/bounce_finder.h"
#include "core/deliver/daw_render.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/index/projects.h"
#include "core/index/settings.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

fs::path project_folder_of(AppState& state, const std::string& project_id) {
    std::optional<std::pair<std::string, ProjectMeta>> project;
    try {
        project = state.db.with([&](Database& db) { return project_by_id(db, project_id); });
    } catch (const Error& e) {
        throw Error(e.message());  // the database's own words, without their causes
    }
    if (!project) throw Error("Project not found");
    return project->first;
}

Json rendered(const AppHandle& app, const std::vector<std::string>& paths) {
    // Error paths throw before they get here, so the event follows successful renders only.
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    Json answer = Json::array();
    for (const auto& p : paths) answer.push_back(p);
    return answer;
}

// REAPER when it has one of the project's projects open (it renders mixes
// and stems), else Pro Tools (mixes only).
Json deliver_render_command(const AppHandle& app, const CommandArgs& args) {
    const std::string project_id = args.text("projectId");
    const bool stems = args.boolean("stems");
    AppState& state = app->state();

    const fs::path project_folder = project_folder_of(state, project_id);
    const fs::path bounces = bounces_dir(project_folder);
    fs::create_directories(bounces);
    // Both sessions are copied in one call, so the choice rests on a single moment and the live
    // state is free during the render.
    const auto [reaper, protools] =
        state.live.with([](LiveState& live) { return std::pair(live.reaper, live.protools); });
    // Read before rendering, so a mix that runs past midnight carries the day it began.
    const std::string date = today_local_date();
    BusyGuard busy(state);

    // REAPER can be present with no project open, so that is tested before its path is read.
    if (reaper && reaper->project && path_is_within(reaper->project->path, project_folder)) {
        if (reaper->project->dirty) throw Error(std::string(kReaperUnsavedText));
        const std::string base = session_base_name(reaper->project->path);
        const fs::path folder = stems ? bounces / kStemsFolderName : bounces;
        // Only the bounce folder was created above; the stems folder inside it may not exist yet.
        if (stems) fs::create_directories(folder);
        // A mix is named from the session and the date, stems from the session alone.
        const std::string name = unique_render_name(folder, stems ? base : mix_render_name(base, date), stems);
        const ReaperRenderReply reply =
            app->services().reaper_render(state.reaper_bridge_dir, reaper_render_args(folder, name, stems));
        if (!reply.ok) throw Error(reply.message);
        return rendered(app, rendered_file_lines(reply.files));
    }

    if (protools && path_is_within(protools->path, project_folder)) {
        if (stems) throw Error(std::string(kProToolsStemsText));
        std::optional<std::string> setting;
        // If the setting cannot be read it stays empty, and mix_source_setting decides from that.
        ignore_failure("reading protools.mixSource", [&] {
            setting = state.db.with([](Database& db) { return get_setting(db, kSettingProtoolsMixSource); });
        });
        // The lock lasts until this block returns, so it covers the naming and the whole export.
        auto client = lock_protools(state);
        const std::string name =
            unique_render_name(bounces, mix_render_name(session_base_name(protools->path), date), false);
        const fs::path file =
            pro_tools_export_mix(*client, mix_source_setting(setting), bounces, name, protools->sample_rate);
        return rendered(app, {path_to_text(file)});
    }

    throw Error(std::string(kNoOpenSessionText));
}

}  // namespace

void register_deliver_render_commands(CommandTable& table) { table.add("deliver_render", deliver_render_command); }

}  // namespace tolvane
