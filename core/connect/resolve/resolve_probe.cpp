/*
 * Turns what the Resolve helper reports into one entry of the connection list. Each pass first
 * decides whether a helper should exist, then starts or replaces it, asks for the status, decodes
 * the answer and looks up the project's file in the index. A failure on that way becomes an error
 * text under the program's key, so it does not leave the pass. The probe owns the helper, and
 * pointers handed out to it go stale as soon as it is closed or replaced.
 */
#include "core/connect/resolve/resolve_probe.h"

#include <fmt/format.h>

#include "base/clock.h"
#include "base/diagnostics.h"
#include "base/text.h"
#include "core/browse/project_paths.h"
#include "core/connect/connection_settings.h"
#include "core/index/projects.h"
#include "core/index/sessions.h"
#include "core/model/version.h"

namespace tolvane {

namespace {

namespace fs = std::filesystem;

[[noreturn]] void wrong_type(const Json& value, std::string_view expected) {
    fail("invalid type: {}, expected {}", describe_json_value(value), expected);
}

// A missing key gives an empty text, but a null is a value of the wrong type and fails, unlike in
// the number fields below.
std::string text_field(const Json& fields, const char* key) {
    if (!fields.contains(key)) return {};
    const Json& value = fields[key];
    if (!value.is_string()) wrong_type(value, "a string");
    return value.get<std::string>();
}

// "Color page" from "color".
std::string page_label(std::string_view page) {
    // The page must not be empty, as substr would then start past its end; resolve_detail checks
    // this before calling. The loop steps over UTF-8 continuation bytes (10xxxxxx), so a first
    // letter of two bytes, such as C3 A9, is uppercased whole and not cut in half.
    std::size_t first = 1;
    while (first < page.size() && (static_cast<unsigned char>(page[first]) & 0xC0) == 0x80) ++first;
    return fmt::format("{}{} page", unicode_upper(page.substr(0, first)), page.substr(first));
}

}  // namespace

ResolveStatus decode_resolve_status(const Json& fields) {
    ResolveStatus status;
    status.product = text_field(fields, "product");
    status.version = text_field(fields, "version");
    status.page = text_field(fields, "page");
    status.project = text_field(fields, "project");
    status.timeline = text_field(fields, "timeline");
    if (fields.contains("audioTracks") && !fields["audioTracks"].is_null()) {
        const Json& value = fields["audioTracks"];
        // JSON keeps unsigned and signed integers apart, so each is compared in its own type
        // before the cast to 32 bits. 4294967295 fits; 4294967296, -1 and the fraction 2.5 are
        // refused.
        const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= UINT32_MAX
                          : value.is_number_integer()
                              ? value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() <= std::int64_t{UINT32_MAX}
                              : false;
        if (!fits) wrong_type(value, "u32");
        status.audio_tracks = static_cast<std::uint32_t>(value.get<std::uint64_t>());
    }
    if (fields.contains("fps") && !fields["fps"].is_null()) {
        const Json& value = fields["fps"];
        // Whole numbers pass too: 24 is read as 24.0.
        if (!value.is_number()) wrong_type(value, "f64");
        status.fps = value.get<double>();
    }
    return status;
}

std::string resolve_detail(const ResolveStatus& status) {
    std::vector<std::string> parts;
    if (!status.timeline.empty()) parts.push_back(status.timeline);
    if (!status.page.empty()) parts.push_back(page_label(status.page));
    return fmt::format("{}", fmt::join(parts, " \u00b7 "));
}

std::optional<fs::path> resolve_drp_path(Database& db, std::string_view name) {
    const std::string_view trimmed = trim_unicode(name);
    if (trimmed.empty()) return std::nullopt;
    std::vector<SessionRow> sessions;
    // A failed query leaves the list empty, and the search goes on with the indexed projects.
    ignore_failure("listing Resolve sessions", [&] { sessions = sessions_of_daw(db, "resolve"); });
    const SessionRow* newest = nullptr;
    for (const auto& row : sessions) {
        // The version part of the file name is split off before comparing, so several saved
        // versions of one project can match and the newest is picked.
        if (!ascii_iequals(split_version(file_stem_text(row.path)).base, trimmed)) continue;
        // The comparison is strict, so of two files with the same time the one listed first stays.
        // The pointer goes into sessions, which must not change until the path is copied out.
        if (!newest || row.modified > newest->modified) newest = &row;
    }
    if (newest) return fs::path(newest->path);
    std::vector<std::pair<std::string, ProjectMeta>> projects;
    ignore_failure("listing projects", [&] { projects = load_projects(db); });
    const auto project = find_project_by_name(projects, name);
    if (!project) return std::nullopt;
    // A sessions folder that leads out of the project gives no path.
    std::optional<fs::path> folder;
    ignore_failure("finding the project's sessions folder",
                   [&] { folder = sessions_folder_path(fs::path(project->first), project->second); });
    if (!folder) return std::nullopt;
    // This is where the file would be expected; nothing here checks that it exists.
    return *folder / (replace_path_chars(name) + ".drp");
}

ResolveProbe::ResolveProbe(std::function<ResolveLaunch()> launch, std::chrono::seconds settle,
                           std::chrono::milliseconds status_timeout)
    : launch_(std::move(launch)), settle_(settle), status_timeout_(status_timeout) {}

void ResolveProbe::probe(const ProbeContext& context, ProbeResults& results) {
    // Once the program is gone its helper is dropped as well, so the next run starts anew with the
    // settling time.
    if (!context.runs(daw())) {
        close();
        return;
    }
    const std::string key(daw());
    const auto started = context.started.find(key);
    // With a settling time of 30 and a start at second 1000, a pass at 1029 still waits and one at
    // 1030 may start the helper. A program without a start time counts as not settled.
    const bool settled = started != context.started.end() && unix_seconds() - started->second >= settle_.count();
    // A helper that died is replaced at once; a first one waits for Resolve.
    const bool replace = resolve_helper_ && !child_is_running(*resolve_helper_);
    // The reason for replacing is kept in its own variable, because after closing, a dead helper
    // looks the same as one that was never started.
    if (replace) close();
    if (!resolve_helper_ && !settled && !replace) return;
    try {
        if (!resolve_helper_) resolve_helper_ = start_resolve_helper(context.data_dir, launch_());
        const Reply reply = resolve_request(*resolve_helper_, {{"cmd", "status"}}, status_timeout_);
        if (!reply.ok) {
            // The helper answered but could not give a status, so it is kept and asked again on
            // the next pass.
            results.connect_errors[key] = reply.message;
            return;
        }
        const ResolveStatus status = decode_resolve_status(reply.extra);
        const auto drp = resolve_drp_path(context.db, status.project);
        ConnectedSession entry = blank_session(daw());
        entry.name = status.project;
        entry.path = drp ? drp->string() : std::string();
        // Without a file the session is still listed, with an empty path and marked as not
        // confident.
        entry.confident = drp.has_value();
        entry.tracks = status.audio_tracks;
        entry.detail = resolve_detail(status);
        entry.actions = {"save", "add_marker", "insert_media"};
        // Saving a version is offered just when the project's file has been worked out.
        if (drp) entry.actions.emplace_back("save_version");
        results.connected.push_back(std::move(entry));
    } catch (...) {
        // A helper that was started stays in place here; if the failure left it broken or ended,
        // the next pass sees that and replaces it.
        results.connect_errors[key] = current_error().text();
    }
}

ResolveHelper* ResolveProbe::running_helper() {
    if (resolve_helper_ && !child_is_running(*resolve_helper_)) close();
    return helper();
}

void ResolveProbe::close() { resolve_helper_.reset(); }

}  // namespace tolvane
