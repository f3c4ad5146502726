/*
 * Builds one snapshot of what the user is working on: the live state copied over, the session
 * taken as active, what can be done with it and its newest notes. choose_active tries its sources
 * in order and stops at the first find; whichever source wins, describe_active_session fills in
 * the session from its path, its project and its index row. The source label passed there sets the
 * first confidence and decides which live capabilities stay. Index queries run inside
 * ignore_failure, so a failed one counts as nothing found and the search moves on.
 */
#include "core/live/live_context.h"

#include <algorithm>
#include <limits>

#include "base/diagnostics.h"
#include "base/json.h"
#include "base/text.h"
#include "core/browse/project_paths.h"
#include "core/files/copy.h"
#include "core/files/paths.h"
#include "core/model/daw.h"
#include "core/model/version.h"
#include "core/scan/scan_paths.h"

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kStartSlack = 5;  // seconds before a DAW's start that still count
// A bound no real save time reaches, so a DAW without a known start has no session saved since
// then.
constexpr std::int64_t kNeverStarted = std::numeric_limits<std::int64_t>::max() - kStartSlack;

// Sessions saved since the DAW started count as what it has open.
std::int64_t since_start(const LiveState& live, std::string_view daw) {
    const auto found = live.started.find(std::string(daw));
    // A start at 1000 gives 995, so a session saved at 997 still counts.
    return found == live.started.end() ? kNeverStarted : found->second - kStartSlack;
}

// A failed query leaves the row empty, so callers cannot tell it from a DAW without sessions and
// go on to their next source.
std::optional<SessionRow> latest_since(Database& db, std::string_view daw, std::int64_t since) {
    std::optional<SessionRow> row;
    ignore_failure("asking the index for a DAW's newest session (none then)",
                   [&] { row = latest_session_since(db, daw, since); });
    return row;
}

std::optional<SessionRow> row_of(Database& db, std::string_view path) {
    std::optional<SessionRow> row;
    ignore_failure("asking the index for a session (none then)", [&] { row = session_by_path(db, path); });
    return row;
}

fs::path folder_of(std::string_view path) { return path_key(fs::path(path).parent_path()); }

std::string file_stem_of(std::string_view path) { return path_to_text(fs::path(path).stem()); }

// The pointer leads into live.connected, so it holds only while that list is unchanged; null when
// the DAW has no link.
const ConnectedSession* first_link_of(const LiveState& live, std::string_view daw) {
    for (const auto& link : live.connected) {
        if (link.daw == daw) return &link;
    }
    return nullptr;
}

// The session a linked DAW has open: the link's file, or a newer indexed
// session of that DAW when the link is not sure or the index knows better.
std::optional<ActiveSession> linked_session(Database& db, const ConnectedSession& link, std::int64_t since) {
    std::string chosen;
    // Stays true whenever the index has a session saved since the start, even if the link itself
    // was unsure; the link's own word counts only when the index has none.
    bool confident = true;
    if (const auto row = latest_since(db, link.daw, since)) {
        // A sure link with a path gives way only to a newer file in its own folder. With the link
        // on /a/one saved at 100, an indexed /a/two saved at 160 wins, while /b/two saved at 160
        // does not. A link that is unsure or has no path gives way to the indexed row in either
        // case.
        const bool link_holds = !link.path.empty() && link.confident &&
                                (folder_of(row->path) != folder_of(link.path) || row->path == link.path ||
                                 row->modified <= file_modified_secs(fs::path(link.path)));
        chosen = link_holds ? link.path : row->path;
    } else {
        chosen = link.path;
        confident = link.confident;
        if (chosen.empty()) return std::nullopt;
    }
    ActiveSession session = describe_active_session(chosen, active_source::kConnected, row_of(db, chosen));
    // describe_active_session marks a connected source as not confident, so the value worked out
    // above has to replace it.
    session.confident = confident;
    // A file whose extension and bundle name no DAW takes the key of its link.
    if (session.daw.empty()) session.daw = link.daw;
    // For Resolve the link's name replaces even a name taken from the path.
    if (session.name.empty() || link.daw == daw_key(DawKind::Resolve)) session.name = link.name;
    return session;
}

// Where the active session is looked for among bridges and links, in order.
std::vector<std::string> bridge_and_link_candidates(const LiveState& live) {
    std::vector<std::string> keys;
    // A bridge counts here only with a non-empty path, the same condition guess_active_session
    // sets before it uses one.
    if (live.reaper && live.reaper->project && !live.reaper->project->path.empty()) {
        keys.emplace_back(daw_key(DawKind::Reaper));
    }
    if (live.protools && !live.protools->path.empty()) keys.emplace_back(daw_key(DawKind::ProTools));
    std::vector<const ConnectedSession*> links;
    for (const auto& link : live.connected) links.push_back(&link);
    // Playing outranks sure, and sure outranks having a path: a playing but unsure link comes
    // before an idle, sure one. The sort is stable, so equal links keep the order of
    // live.connected.
    std::stable_sort(links.begin(), links.end(), [](const ConnectedSession* a, const ConnectedSession* b) {
        if (a->playing != b->playing) return a->playing;
        if (a->confident != b->confident) return a->confident;
        return !a->path.empty() && b->path.empty();
    });
    for (const auto* link : links) keys.push_back(link->daw);
    return keys;
}

std::optional<ActiveSession> newest_since_start(const LiveState& live, Database& db) {
    std::optional<SessionRow> best;
    for (const auto& daw : live.running) {
        auto row = latest_since(db, daw, since_start(live, daw));
        // Only a strictly later save replaces the best, so on a tie the DAW listed first in
        // live.running stays.
        if (row && (!best || row->modified > best->modified)) best = std::move(row);
    }
    if (!best) return std::nullopt;
    return describe_active_session(best->path, active_source::kRunning, best);
}

std::optional<ActiveSession> last_resort(const LiveState& live, Database& db) {
    for (const auto& daw : live.running) {
        // A bound of 0 lets in sessions saved before the DAW started. The first running DAW with
        // any such session wins, even if a later one has a newer file.
        if (auto row = latest_since(db, daw, 0)) return describe_active_session(row->path, active_source::kGuess, row);
    }
    std::vector<SessionRow> newest;
    ignore_failure("asking the index for its newest session (none then)",
                   [&] { newest = query_sessions(db, "", std::nullopt, 1); });
    if (newest.empty()) return std::nullopt;
    return describe_active_session(newest.front().path, active_source::kRecent, newest.front());
}

// What was in front last decides the first try. With the DAW in front at 50 and the app at 40, the
// DAW is asked; with the app at 60, the session focused in the app is. A tie goes to the DAW. If
// the DAW in front last no longer runs, neither is tried here and the search starts with the
// bridges and links.
std::optional<ActiveSession> choose_active(const LiveState& live, Database& db) {
    const bool front_daw_runs = live.front_daw && live.runs(*live.front_daw);
    if (front_daw_runs && live.front_daw_at >= live.tolvane_front_at) {
        if (auto found = guess_active_session(live, db, *live.front_daw)) return found;
    } else if (live.front_daw_at < live.tolvane_front_at) {
        if (auto found = focused_active_session(live.ui_focus, db)) return found;
    }
    for (const auto& daw : bridge_and_link_candidates(live)) {
        if (auto found = guess_active_session(live, db, daw)) return found;
    }
    if (auto found = newest_since_start(live, db)) return found;
    // The branch above skips the focus when a DAW was in front last, so it gets its turn here,
    // ahead of mere guesses.
    if (auto found = focused_active_session(live.ui_focus, db)) return found;
    return last_resort(live, db);
}

// What a linked DAW accepts through its link, as capabilities of its session.
void add_link_capabilities(const LiveState& live, ActiveSession& session) {
    // A session picked from the app's own focus need not be the one the DAW has open, so the
    // link's actions are not offered for it.
    if (session.source == active_source::kTolvaneApp) return;
    const ConnectedSession* link = first_link_of(live, session.daw);
    if (!link) return;
    std::vector<std::string> keys = {"live.status"};
    for (const auto& action : link->actions) {
        if (action == "save") keys.emplace_back("live.save");
        // Needs a sure session, unlike the other actions, which are offered for an unsure one too.
        if (action == "save_version" && session.confident) keys.emplace_back("live.save_version");
        if (action == "insert_media") keys.emplace_back("live.import");
        if (action == "add_marker") keys.emplace_back("live.marker");
    }
    for (auto& key : keys) {
        // The catalogue may already have given the key; each is listed once.
        if (std::find(session.capabilities.begin(), session.capabilities.end(), key) == session.capabilities.end()) {
            session.capabilities.push_back(std::move(key));
        }
    }
}

// The newest notes of the session and of the other versions beside it.
std::vector<Note> notes_of(const ActiveSession& session, Database& db) {
    const std::string base = split_version(file_stem_of(session.path)).base;
    const fs::path folder = fs::path(session.path).parent_path();
    std::vector<SessionRow> rows;
    ignore_failure("listing the session's folder in the index (empty then)",
                   [&] { rows = sessions_in_dir(db, path_to_text(folder)); });
    std::vector<std::string> paths;
    for (const auto& row : rows) {
        // Versions belong together when their base names match, ASCII case aside.
        if (ascii_iequals(row.base_name, base)) paths.push_back(row.path);
    }
    // Added whatever the index returned, so the session's own notes are found even if its folder
    // listing failed or lacks it.
    paths.push_back(session.path);
    std::vector<Note> notes;
    ignore_failure("reading the session's notes (none then)", [&] { notes = notes_for_session(db, paths); });
    std::vector<Note> kept;
    for (auto& note : notes) {
        // Compares with the last kept note only, so a repeat is dropped when it comes right after
        // its twin: ids 7, 7, 5 give 7, 5. Repeats do not count towards the limit, as this check
        // comes before it.
        if (!kept.empty() && kept.back().id == note.id) continue;
        if (kept.size() == kLiveContextNotes) break;
        kept.push_back(std::move(note));
    }
    return kept;
}

std::vector<std::string> catalogue_capabilities(std::optional<DawKind> kind) {
    std::vector<std::string> keys;
    if (!kind) return keys;
    for (const auto& capability : daw_info(*kind).capabilities) {
        if (capability.available) keys.emplace_back(capability.key);
    }
    return keys;
}

// The first matching unit in the order of project.json wins. A unit whose folder cannot be placed
// is passed over and the next ones are still tried.
std::optional<Unit> unit_holding(const fs::path& path, const fs::path& project_dir, const ProjectMeta& meta) {
    for (const auto& unit : meta.units) {
        bool holds = false;
        // A unit folder that would leave the project holds nothing.
        ignore_failure("placing a unit folder named in project.json",
                       [&] { holds = path_is_within(path, unit_folder_path(project_dir, meta, unit.folder)); });
        if (holds) return unit;
    }
    return std::nullopt;
}

}  // namespace

void to_json(Json& out, const ActiveProject& p) {
    out = Json::object();
    out["id"] = p.id;
    out["name"] = p.name;
    out["client"] = p.client;
    out["path"] = p.path;
    out["unitLabel"] = p.unit_label;
}

void to_json(Json& out, const ActiveSession& s) {
    out = Json::object();
    out["source"] = s.source;
    out["confident"] = s.confident;
    out["daw"] = s.daw;
    out["name"] = s.name;
    out["path"] = s.path;
    out["version"] = json_or_null(s.version);
    out["modified"] = json_or_null(s.modified);
    out["project"] = json_or_null(s.project);
    out["unit"] = json_or_null(s.unit);
    out["capabilities"] = s.capabilities;
}

void to_json(Json& out, const LiveContext& c) {
    out = Json::object();
    out["reaper"] = json_or_null(c.reaper);
    out["protools"] = json_or_null(c.protools);
    out["connected"] = c.connected;
    out["running"] = c.running;
    out["active"] = json_or_null(c.active);
    // A context without notes sends an empty array, so readers of this key need no null case.
    out["notes"] = c.notes.empty() ? Json::array() : Json(c.notes);
}

ActiveSession describe_active_session(std::string_view path, std::string_view source,
                                      const std::optional<SessionRow>& row) {
    const fs::path file(path);
    ActiveSession session;
    // The extension is asked first and the bundle only if that fails. If neither knows the file,
    // daw stays empty and the catalogue gives no capabilities.
    auto kind = daw_from_extension(file);
    if (!kind) kind = daw_from_bundle(file);
    if (kind) session.daw = std::string(daw_key(*kind));

    std::optional<EnclosingProject> project;
    ignore_failure("finding the session's project (none then)", [&] { project = find_project_for_path(file); });
    if (project) {
        const auto& [folder, meta] = *project;
        session.project = ActiveProject{meta.id, meta.name, meta.client, path_to_text(folder), meta.unit_label};
        session.unit = unit_holding(file, folder, meta);
    }

    if (auto name = file_name_of(file)) session.name = path_to_text(*name);
    session.version = split_version(file_stem_of(path)).version;
    session.path = std::string(path);
    // Without an index row the time stays unset and goes out as null; the disk is not asked.
    if (row) session.modified = row->modified;

    // The catalogue's "live." keys survive only for the two bridges. The Pro Tools bridge also
    // gets the four below where they are missing; for other sources they are removed, and
    // add_link_capabilities later puts back what a link really accepts.
    session.capabilities = catalogue_capabilities(kind);
    if (source == active_source::kProtoolsBridge) {
        for (const char* key : {"live.status", "live.save_version", "live.import", "live.marker"}) {
            if (std::find(session.capabilities.begin(), session.capabilities.end(), key) ==
                session.capabilities.end()) {
                session.capabilities.emplace_back(key);
            }
        }
    } else if (source != active_source::kReaperBridge) {
        std::erase_if(session.capabilities, [](const std::string& key) { return key.starts_with("live."); });
    }
    session.source = std::string(source);
    // Connected, guessed, recent and app-focused sessions start out unsure; linked_session then
    // sets its own value for the connected ones.
    session.confident = source == active_source::kReaperBridge || source == active_source::kProtoolsBridge ||
                        source == active_source::kRunning;
    return session;
}

// Goes from the surest source to the weakest: the DAW's bridge, its link, its newest session since
// the start, then its newest of any age. Only the last is labelled a guess, which leaves it not
// confident.
std::optional<ActiveSession> guess_active_session(const LiveState& live, Database& db, std::string_view daw) {
    if (daw == daw_key(DawKind::ProTools) && live.protools && !live.protools->path.empty()) {
        const std::string& path = live.protools->path;
        return describe_active_session(path, active_source::kProtoolsBridge, row_of(db, path));
    }
    if (daw == daw_key(DawKind::Reaper) && live.reaper && live.reaper->project && !live.reaper->project->path.empty()) {
        const std::string& path = live.reaper->project->path;
        return describe_active_session(path, active_source::kReaperBridge, row_of(db, path));
    }
    const std::int64_t since = since_start(live, daw);
    if (const ConnectedSession* link = first_link_of(live, daw)) {
        // A link with no path and no indexed session since the start yields none, and the search
        // goes on below.
        if (auto found = linked_session(db, *link, since)) return found;
    }
    if (auto row = latest_since(db, daw, since))
        return describe_active_session(row->path, active_source::kRunning, row);
    if (auto row = latest_since(db, daw, 0)) return describe_active_session(row->path, active_source::kGuess, row);
    return std::nullopt;
}

std::optional<ActiveSession> focused_active_session(const std::optional<UiFocus>& focus, Database& db) {
    if (!focus || !focus->session_path) return std::nullopt;
    const std::string& path = *focus->session_path;
    return describe_active_session(path, active_source::kTolvaneApp, row_of(db, path));
}

LiveContext build_live_context(const LiveState& live, Database& db) {
    LiveContext context;
    context.reaper = live.reaper;
    context.protools = live.protools;
    context.connected = live.connected;
    context.running = live.running;
    context.active = choose_active(live, db);
    // Capabilities and notes both hang on the active session, so without one the context keeps
    // just the copied state.
    if (!context.active) return context;
    // Runs on the final choice because it matches the link by session.daw and reads
    // session.confident, both settled by now.
    add_link_capabilities(live, *context.active);
    context.notes = notes_of(*context.active, db);
    return context;
}

}  // namespace tolvane
