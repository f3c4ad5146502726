/*
 * A new session is made by the first way that works: from a template or a file Tolvane can write,
 * else by the running DAW itself, else the answer asks the user for a template. The request is
 * first resolved to a project, a folder and a cleaned name, and that folder is created before any
 * of these ways is tried. A session that was made is indexed, the windows are told, and it is
 * opened on request unless the DAW that made it has it open already. Failures along the way are
 * thrown as texts for the user, except those of indexing and opening, which leave the finished
 * session standing.
 */
#include "app/live/new_session.h"

#include <filesystem>

#include <fmt/format.h>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "core/connect/audacity/audacity_pipe.h"
#include "core/connect/audacity/audacity_probe.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/connect/ptsl/ptsl_driver.h"
#include "core/connect/resolve/resolve_helper.h"
#include "core/browse/project_paths.h"
#include "core/connect/resolve/resolve_probe.h"
#include "core/events.h"
#include "core/files/paths.h"
#include "core/index/projects.h"
#include "core/model/daw.h"
#include "core/model/file_names.h"
#include "core/model/version.h"
#include "core/scan/project_marker.h"
#include "core/scan/reindex.h"
#include "core/templates/daw_templates.h"
#include "core/templates/first_session.h"
#include "platform/shell/desktop_open.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kDefaultSampleRate = 48000;
constexpr std::uint16_t kDefaultBitDepth = 24;
constexpr std::chrono::seconds kAudacityNewTimeout{10};
constexpr std::chrono::seconds kAudacitySaveTimeout{30};
constexpr std::chrono::seconds kResolveCreateTimeout{60};

struct Target {
    fs::path folder;
    std::string name;  // cleaned base name
    std::uint32_t sample_rate;
    // Only Pro Tools is told the bit depth; the other ways of making a session don't take one.
    std::uint16_t bit_depth;
    // The project's name as its metadata has it, not cleaned for use as a file name. Resolve gives
    // it to the project it creates.
    std::string project_name;
};

// The project as its own folder describes it now; failures answer their
// own message.
std::pair<fs::path, ProjectMeta> project_of(AppState& state, const std::string& id) {
    std::optional<std::pair<std::string, ProjectMeta>> row;
    try {
        row = state.db.with([&](Database& db) { return project_by_id(db, id); });
    } catch (const Error& e) {
        throw Error(e.message());
    }
    // The index is asked only for the project's folder. The metadata returned below is read from
    // that folder, so changes the index hasn't caught up with still count.
    if (!row) throw Error("Project not found");
    try {
        return {fs::path(row->first), read_project_meta(row->first)};
    } catch (const Error& e) {
        throw Error(e.message());
    }
}

// project.json may come from anywhere: its folders become paths only
// through the project's own folder rules, which refuse any way out.
Target target_of(const fs::path& project_dir, const ProjectMeta& meta, const std::optional<std::string>& unit_folder) {
    fs::path folder;
    std::string name = meta.name;
    // With a unit the session takes that unit's name and folder, otherwise the project's name and
    // its sessions folder. An unknown unit is refused and doesn't fall back to the project, which
    // would put the session in the wrong place.
    if (unit_folder) {
        const auto unit =
            std::find_if(meta.units.begin(), meta.units.end(), [&](const Unit& u) { return u.folder == *unit_folder; });
        if (unit == meta.units.end()) throw Error("Track not found");
        folder = unit_folder_path(project_dir, meta, unit->folder);
        name = unit->name;
    } else {
        folder = sessions_folder_path(project_dir, meta);
    }
    // Metadata without a sample rate or bit depth yields 48000 and 24.
    return {folder, sanitize_file_name(name), meta.sample_rate.value_or(kDefaultSampleRate),
            meta.bit_depth.value_or(kDefaultBitDepth), meta.name};
}

// The three DAWs named here are those new_session can ask to create a session while they run, so a
// DAW added there needs its own hint here too.
std::string_view needs_template_hint(DawKind daw) {
    switch (daw) {
        case DawKind::ProTools:
            return "Open Pro Tools and Tolvane creates the session there, or choose an empty Pro Tools session to "
                   "copy.";
        case DawKind::Resolve:
            return "Open Resolve Studio and Tolvane creates the project there, or choose an exported .drp to copy.";
        case DawKind::Audacity:
            return "Open Audacity (with mod-script-pipe on) and Tolvane creates the project there, or choose an empty "
                   "project to copy.";
        default:
            return "Choose an empty session of yours to start from; Tolvane copies it for every new track from then "
                   "on.";
    }
}

std::string made_message(std::string_view how, std::string_view daw_name) {
    if (how == kMadeFromTemplate) return fmt::format("Started from your {} template", daw_name);
    if (how == kMadeDawproject) {
        return fmt::format(
            "Started as a DAWproject file. Open it in {} and save it as a {} project in the same folder.", daw_name,
            daw_name);
    }
    // Covers every other way create_initial_session may report, so a new one gets this general
    // text until it has its own.
    return fmt::format("New {} session", daw_name);
}

// Pro Tools makes a folder named after the session, with the session in it.
NewSessionResult create_in_protools(AppState& state, const Target& target, const std::string& session_name) {
    try {
        // The lock and the command share one try block, so failing to reach Pro Tools and being
        // refused by it are worded by the same function.
        auto client = lock_protools(state);
        ptsl::ptsl_run_command(
            ptsl::create_session_body(session_name, path_to_text(target.folder), target.sample_rate, target.bit_depth),
            *client, ptsl::cmd::kCreateSession);
    } catch (...) {
        throw Error(ptsl::protools_failure_text(current_error().text()));
    }
    // The path is worked out, not reported by Pro Tools: the name "Demo" in folder /p gives
    // /p/Demo/Demo.ptx.
    const fs::path made = target.folder / session_name / (session_name + ".ptx");
    return {path_to_text(made), "pro-tools", "Created in Pro Tools", "", false};
}

// Audacity makes an empty project and saves it at `path`, opening the link
// to it first when the probes have none yet.
NewSessionResult create_in_audacity(AppState& state, const fs::path& path) {
    state.connections.with_probe<AudacityProbe>([&](AudacityProbe& probe) {
        AudacityPipe* pipe = nullptr;
        try {
            // Unlike a live action, which needs an open pipe, this may open one. A failure is
            // answered with the setting to change, not with the pipe's own error.
            pipe = &probe.open_pipe();
        } catch (const Error&) {
            throw Error(
                "Turn on mod-script-pipe in Audacity › Preferences › Modules so Tolvane can create "
                "projects");
        }
        try {
            // A path Audacity cannot take is refused before a project is started.
            const std::string save = audacity_save_project_command(path_to_text(path));
            // The order matters: "New:" brings up the empty project that the save then writes to
            // `path`. Saving first would write whatever project was open before.
            audacity_command(*pipe, "New:", kAudacityNewTimeout);
            audacity_command(*pipe, save, kAudacitySaveTimeout);
        } catch (const Error& e) {
            throw Error(e.message());
        }
    });
    return {path_to_text(path), "audacity", "Created in Audacity", "", false};
}

// Resolve, through the helper the probes keep, makes a project called
// `name` and exports it to `path`; a helper is never started here.
NewSessionResult create_in_resolve(AppState& state, const std::string& name, const fs::path& path) {
    // The reply is taken out of the callback, so it is judged after the probe has been given back.
    const Reply reply = state.connections.with_probe<ResolveProbe>([&](ResolveProbe& probe) {
        ResolveHelper* helper = probe.running_helper();
        if (!helper) throw Error("Resolve isn't connected (Resolve Studio, with external scripting set to Local)");
        try {
            return resolve_request(*helper, Json{{"cmd", "create"}, {"name", name}, {"path", path_to_text(path)}},
                                   kResolveCreateTimeout);
        } catch (const Error& e) {
            throw Error(e.message());
        }
    });
    // A refusal is thrown, so a returned result means Resolve reported the export as done.
    if (!reply.ok) throw Error(reply.message);
    return {path_to_text(path), "resolve", fmt::format("Created “{}” in Resolve", name), "", false};
}

// The DAWs asked to make the session have it open already.
bool made_by_daw(std::string_view how) { return how == "pro-tools" || how == "resolve" || how == "audacity"; }

}  // namespace

// `path` is null when no session was made, as in the "needs-template" answer.
void to_json(Json& out, const NewSessionResult& result) {
    out = Json::object();
    out["path"] = result.path ? Json(*result.path) : Json(nullptr);
    out["how"] = result.how;
    out["message"] = result.message;
    out["folder"] = result.folder;
    out["opened"] = result.opened;
}

NewSessionResult new_session(const AppHandle& app, const NewSessionRequest& request) {
    const std::optional<DawKind> daw = daw_from_key(request.daw);
    if (!daw) throw Error("Unknown DAW");
    const std::string daw_name(daw_info(*daw).name);
    AppState& state = app->state();
    const auto [project_dir, meta] = project_of(state, request.project_id);
    const Target target = target_of(project_dir, meta, request.unit_folder);

    std::optional<fs::path> template_path;
    // A template named in the request wins over the stored default for the DAW; an empty path
    // counts as none given.
    if (request.template_path && !request.template_path->empty()) {
        template_path = fs::path(*request.template_path);
    } else if (const auto found = default_daw_template(state.data_dir / kDawTemplatesFolder, request.daw)) {
        template_path = fs::path(found->path);
    }
    std::error_code ec;
    // The folder stays even when no session can be made, because the "needs-template" answer
    // points the user to it.
    fs::create_directories(target.folder, ec);
    if (ec) throw Error::system(ec);

    NewSessionResult result;
    // Tried before any running DAW is asked, so a template is used even while Pro Tools, Resolve
    // or Audacity is open. An empty answer leads to the DAWs below.
    if (const auto made = create_initial_session(target.folder, target.name, *daw, template_path, target.sample_rate)) {
        result = {path_to_text(made->path), made->how, made_message(made->how, daw_name), "", false};
    } else {
        const std::string session_name = next_version_name(target.folder, target.name);
        // Both facts are read under one lock. Pro Tools counts as open only when the live status
        // holds a session entry for it; Resolve and Audacity just have to be running.
        const auto [running, protools_open] = state.live.with([&](LiveState& live) {
            return std::pair{live.runs(request.daw), live.protools.has_value()};
        });
        if (*daw == DawKind::ProTools && protools_open) {
            result = create_in_protools(state, target, session_name);
        } else if (*daw == DawKind::Resolve && running) {
            // The project inside Resolve gets the project's name, the file the session's: for the
            // unit "Intro" of "Album", Resolve shows "Album" while the .drp is named after
            // "Intro".
            result = create_in_resolve(state, target.project_name, target.folder / (session_name + ".drp"));
        } else if (*daw == DawKind::Audacity && running) {
            result = create_in_audacity(state, target.folder / (session_name + ".aup3"));
        } else {
            // Leaves before the indexing and the event, since no file has been added.
            return {std::nullopt, "needs-template",
                    fmt::format("Tolvane can't write {} files itself. {}", daw_name, needs_template_hint(*daw)),
                    path_to_text(target.folder), false};
        }
    }
    state.db.with([&](Database& db) {
        if (result.path) {
            // The session is already on disk here, so a failed indexing must not turn the whole
            // request into an error.
            ignore_failure("indexing the new session (the next scan finds it)",
                           [&] { reindex_path(db, *result.path, unix_seconds()); });
        }
    });
    emit_all_ignoring_failure(*app, events::kIndexChanged, nullptr);
    // The ways above leave `folder` empty; it is filled in here for all of them.
    result.folder = path_to_text(target.folder);
    // Compares `how` with the words the three create_in functions return. One spelled differently
    // would count as not open, and the desktop would be asked to open it a second time.
    result.opened = made_by_daw(result.how);
    if (request.open && !result.opened && result.path) {
        result.opened = ignore_failure("opening the new session with the desktop's program",
                                       [&] { platform::open_with_default_program(*result.path); });
    }
    return result;
}

}  // namespace tolvane
