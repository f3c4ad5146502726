/*
 * Checks that a path exists and counts as a DAW session, then tries the live route for its kind
 * and falls back to the desktop. The two live helpers answer false both when their DAW isn't
 * reporting in LiveState and when the attempt fails, so the caller treats these cases alike. The
 * kind check has to stay ahead of the desktop call, which would otherwise be handed arbitrary
 * files.
 */
#include "app/live/open_session.h"

#include <filesystem>

#include <fmt/format.h>

#include "app/live/daw_bridge_call.h"
#include "base/diagnostics.h"
#include "core/connect/ptsl/ptsl_catalogue.h"
#include "core/connect/ptsl/ptsl_driver.h"
#include "core/files/paths.h"
#include "core/model/daw.h"
#include "platform/shell/desktop_open.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// A directory is judged as a bundle and anything else by its extension, so a folder merely named
// like a session file doesn't pass by its extension.
std::optional<DawKind> session_kind(const fs::path& path, const fs::file_status& status) {
    return fs::is_directory(status) ? daw_from_bundle(path) : daw_from_extension(path);
}

bool opened_in_protools(AppState& state, const std::string& path) {
    const bool runs = state.live.with([](LiveState& live) { return live.runs(daw_key(DawKind::ProTools)); });
    if (!runs) return false;
    bool opened = false;
    ignore_failure("opening the session in Pro Tools (the desktop opens it instead)", [&] {
        auto client = lock_protools(state);
        ptsl::ptsl_run_command(ptsl::open_session_body(path), *client, ptsl::cmd::kOpenSession);
        // Reached only if neither taking the client nor the command threw; otherwise the flag
        // stays false and the desktop takes over.
        opened = true;
    });
    return opened;
}

bool opened_in_reaper(AppState& state, const std::string& path) {
    const bool reporting = state.live.with([](LiveState& live) { return live.reaper.has_value(); });
    if (!reporting) return false;
    bool opened = false;
    ignore_failure("opening the project in REAPER (the desktop opens it instead)", [&] {
        // A reply that isn't ok counts like a failed call: both leave false.
        opened =
            daw_bridge_call(state, state.reaper_bridge_dir, "open_project", {{"path", path}}, kOpenInReaperTimeout).ok;
    });
    return opened;
}

}  // namespace

std::string open_session(const AppHandle& app, const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    // A status that can't be read is answered like a missing file.
    if (ec || !fs::exists(status)) throw Error("That session no longer exists on disk");
    const std::optional<DawKind> kind = session_kind(path, status);
    if (!kind) {
        fail("{} isn't a DAW session, so Tolvane won't open it.", path_to_text(fs::path(path).filename()));
    }
    AppState& state = app->state();
    if (*kind == DawKind::ProTools && opened_in_protools(state, path)) return "Opened in Pro Tools";
    if (*kind == DawKind::Reaper && opened_in_reaper(state, path)) return "Opened in REAPER";
    platform::open_with_default_program(path);
    return "Opening\u2026";
}

}  // namespace tolvane
